// Text helpers on bounded texts (at most 255 single-byte characters).
// Positions count from 1; a start below 1 is taken as 1; a count of 0 or less
// gives an empty text; a count past the end stops at the end; no helper fails.
#pragma once

#include <string>
#include <string_view>

// The longest text the system keeps by default.
constexpr std::size_t kMaxText = 255;

// The first n characters of text (a bounded assignment).
std::string Bounded(std::string_view text, std::size_t n = kMaxText);

std::string StripChar(std::string_view text, char mode, char ch);
int PosFrom(std::string_view text, std::string_view sub, int start);
std::string CentreText(std::string_view text, int width, char leftPad, char rightPad);
std::string ReplicateText(std::string_view text, int n);
std::string MidText(std::string_view text, int start, int count);
std::string LeftText(std::string_view text, int n);
std::string RightText(std::string_view text, int n);
std::string UpperText(std::string_view text);
int SkipCharFwd(std::string_view text, int start, char ch);
int FindCharFwd(std::string_view text, int start, char ch);
int SkipCharBack(std::string_view text, int start, char ch);
int WordPos(std::string_view text, int n);
std::string WordText(std::string_view text, int n);
