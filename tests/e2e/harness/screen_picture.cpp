// Expected pictures: comparison and diff.
#include "harness/screen_picture.h"

#include <sstream>

#include "harness/cp437.h"

namespace e2e {

namespace {

// A negative want accepts whatever is there, which is how a Look field left at -1 drops out of the
// comparison. A Cell's bool flags arrive here as 0 or 1, so a Look flag that is to be compared has
// to be exactly 0 or 1.
bool Field(int want, int have) { return want < 0 || want == have; }

// Glyph and look are judged separately and both must pass. A lookChar of 0 stands for a picture
// without looks, and then only the glyph counts.
bool CellMatches(const Picture& pic, char32_t want, char lookChar, const Cell& c) {
  bool ok = true;
  // anyChar is tested for being set first: its default 0 would otherwise turn a wanted NUL into a
  // wildcard.
  if (!(pic.anyChar && want == pic.anyChar) && want != c.ch) {
    // A space, an empty cell and a no-break space are the same to the eye.
    bool blanks = (want == U' ' || want == 0 || want == U'\u00A0') && c.Blank();
    if (!blanks) ok = false;
  }
  if (lookChar && lookChar != '?') {
    // at() throws for a letter that the legend lacks. MatchesPicture runs ShapeError before it
    // gets here, which rules that out.
    if (!pic.legend.at(lookChar).Matches(c)) ok = false;
  }
  return ok;
}

// The map is walked in key order, so when several looks match, the lowest character wins, not the
// entry written first. A blank on blue fits both W (15 on 1) and Y (14 on 1) and is named W. '?'
// is skipped because on the expected side it means any look.
char LookName(const std::map<char, Look>& legend, const Cell& c) {
  for (const auto& [name, look] : legend)
    if (name != '?' && look.Matches(c)) return name;
  return '#';
}

// Gives the colours as read, so for a blank cell it also shows a foreground that the comparison
// ignored.
std::string CellLook(const Cell& c) {
  return "fg " + std::to_string(c.fg) + " bg " + std::to_string(c.bg) + (c.bold ? " bold" : "") +
         (c.reverse ? " reverse" : "") + (c.underline ? " underline" : "");
}

std::string LookText(const Look& l) {
  std::ostringstream s;
  s << "fg " << (l.fg < 0 ? std::string("any") : std::to_string(l.fg)) << " bg "
    << (l.bg < 0 ? std::string("any") : std::to_string(l.bg));
  // A flag is named only when it is compared; at -1 it is left out, while an uncompared colour is
  // written as "any".
  if (l.bold >= 0) s << (l.bold ? " bold" : " not bold");
  if (l.reverse >= 0) s << (l.reverse ? " reverse" : " not reverse");
  if (l.underline >= 0) s << (l.underline ? " underline" : " not underline");
  return s.str();
}

// A mistake in the picture itself ("" when there is none): no waiting can
// mend it.
std::string ShapeError(const Picture& pic) {
  // Equal row counts let the loop below and MatchesPicture index text and looks with the same i.
  if (!pic.looks.empty() && pic.looks.size() != pic.text.size())
    return "picture has " + std::to_string(pic.text.size()) + " text rows but " + std::to_string(pic.looks.size()) +
           " looks rows";
  for (size_t i = 0; i < pic.looks.size(); ++i) {
    // Looks take one byte per cell but text is UTF-8, so glyphs are counted, not bytes: "╔══╗" is
    // 12 bytes and 4 glyphs, and needs 4 looks.
    size_t glyphs = DecodeUtf8(pic.text[i]).size();
    if (pic.looks[i].size() != glyphs)
      return "picture row " + std::to_string(i + 1) + ": " + std::to_string(glyphs) + " glyphs but " +
             std::to_string(pic.looks[i].size()) + " looks";
    for (char c : pic.looks[i])
      if (c != '?' && !pic.legend.count(c))
        return "picture row " + std::to_string(i + 1) + ": legend has no '" + std::string(1, c) + "'";
  }
  return "";
}

}  // namespace

// On a blank only the foreground and bold are excused; background, reverse and underline must
// still agree. A space read as 4 on 1 therefore matches Attr(0x1F), which asks for 15 on 1, but a
// space on black does not.
bool Look::Matches(const Cell& c) const {
  bool blank = c.Blank();
  return (blank || Field(fg, c.fg)) && Field(bg, c.bg) && (blank || Field(bold, c.bold)) &&
         Field(reverse, c.reverse) && Field(underline, c.underline);
}

::testing::AssertionResult MatchesPicture(const PtyTerminal& term, int col, int row, const Picture& pic) {
  // Checked before any cell is read, as the lookups below rely on a well-formed picture.
  std::string shape = ShapeError(pic);
  if (!shape.empty()) return ::testing::AssertionFailure() << shape;
  std::ostringstream diff;
  int bad = 0;
  for (size_t i = 0; i < pic.text.size(); ++i) {
    int r = row + static_cast<int>(i);
    std::u32string want = DecodeUtf8(pic.text[i]);
    const std::string looks = pic.looks.empty() ? std::string() : pic.looks[i];
    std::string marks, actualText, actualLooks, firstDetail;
    int rowBad = 0;
    for (size_t k = 0; k < want.size(); ++k) {
      int c = col + static_cast<int>(k);
      Cell cell = term.CellAt(c, r);
      char lookChar = looks.empty() ? 0 : looks[k];
      // CellAt reads as a blank beyond the screen, so without the bounds test a picture's blanks
      // hanging over the right or bottom edge would pass as matched.
      bool ok = c <= term.cols() && r <= term.rows() && CellMatches(pic, want[k], lookChar, cell);
      actualText += EncodeUtf8(cell.ch);
      actualLooks += LookName(pic.legend, cell);
      marks += ok ? ' ' : '^';
      if (!ok) {
        ++rowBad;
        // Only the row's first wrong cell is spelled out; the others are shown by their carets in
        // marks.
        if (firstDetail.empty()) {
          std::ostringstream d;
          d << "col " << c << ": expected '" << EncodeUtf8(want[k]) << "'";
          if (lookChar && lookChar != '?') d << " " << LookText(pic.legend.at(lookChar));
          d << ", got '" << EncodeUtf8(cell.ch) << "' " << CellLook(cell);
          firstDetail = d.str();
        }
      }
    }
    // Rows that match in full stay out of the diff.
    if (rowBad == 0) continue;
    bad += rowBad;
    diff << "row " << r << " (from col " << col << "), " << rowBad << " cell(s) differ; first at " << firstDetail
         << "\n  expected text : |" << pic.text[i] << "|\n  actual text   : |" << actualText << "|\n";
    if (!looks.empty())
      diff << "  expected looks: |" << looks << "|\n  actual looks  : |" << actualLooks << "|\n";
    diff << "                  " << marks << "\n";
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  std::ostringstream legend;
  for (const auto& [name, look] : pic.legend) legend << "  '" << name << "' " << LookText(look) << "\n";
  return ::testing::AssertionFailure() << bad << " cell(s) differ from the picture at col " << col << ", row "
                                       << row << ":\n"
                                       << diff.str() << "legend ('#': no legend entry matches):\n"
                                       << legend.str() << term.Dump();
}

::testing::AssertionResult WaitForPicture(PtyTerminal& term, int col, int row, const Picture& pic, int timeoutMs) {
  // A malformed picture fails at once here instead of using up the whole timeout.
  std::string shape = ShapeError(pic);
  if (!shape.empty()) return ::testing::AssertionFailure() << shape;
  if (term.WaitUntil([&] { return static_cast<bool>(MatchesPicture(term, col, row, pic)); }, timeoutMs))
    return ::testing::AssertionSuccess();
  // WaitUntil tells only that the picture never came. Comparing once more, with no pumping in
  // between, builds the diff from the last state seen.
  return MatchesPicture(term, col, row, pic);
}

Picture PictureOf(const PtyTerminal& term, int col, int row, int width, int height,
                  const std::map<char, Look>& legend) {
  Picture pic;
  pic.legend = legend;
  for (int r = row; r < row + height; ++r) {
    pic.text.push_back(term.TextAt(col, r, width));
    std::string looks;
    // A cell that no entry matches becomes '#', and with the default empty legend that is every
    // cell. ShapeError refuses such a picture as an expected one unless the legend defines '#'.
    for (int c = col; c < col + width; ++c) looks += LookName(legend, term.CellAt(c, r));
    pic.looks.push_back(looks);
  }
  return pic;
}

std::string Describe(const Picture& pic) {
  std::ostringstream s;
  auto quote = [&](const std::vector<std::string>& rows) {
    for (const auto& r : rows) {
      s << "  \"";
      for (char c : r) {
        // Quotes and backslashes are escaped so that the row can be pasted as a literal. Going
        // byte by byte does not harm UTF-8, whose multi-byte sequences contain no ASCII bytes.
        if (c == '"' || c == '\\') s << '\\';
        s << c;
      }
      s << "\",\n";
    }
  };
  s << "text:\n";
  quote(pic.text);
  s << "looks:\n";
  quote(pic.looks);
  return s.str();
}

}  // namespace e2e
