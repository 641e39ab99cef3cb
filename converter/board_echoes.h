// The echoes a board carries, as kfaconv's list commands need them: their
// tags, or their settings, from the layout in force (the new layout when
// VUDEDOR.CTL exists, else the DstFiles, as kfasetup decides).
//
// Guarantees: nothing is written; a file that cannot be read ends the
// program through the run-time error report.
#pragma once

#include <string>
#include <vector>

#include "echodata/formats.h"

// The layout in force now.
Layout LayoutInForce();

// The tags carried, upper-cased: every DstFile's tag, or every tag line of
// the control file.
std::vector<std::string> CarriedTags(Layout layout);

struct BoardEcho {
  std::string tag;                 // the tag line as written, or the DstFile's tag
  std::vector<std::string> lines;  // its settings: the DstFile's lines, or the block's setting lines trimmed
};

// Every carried echo with its settings, in the order the layout holds
// them (DstFiles by name, blocks as written).
std::vector<BoardEcho> CarriedEchoes(Layout layout);
