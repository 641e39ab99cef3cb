// The converter's two conversions between the old layout (one DST file per
// echo in the mail drive's inbound directory) and the new one (VUDEDOR.CTL in
// the suite directory).
#pragma once

// /TO_NEW: every DST file becomes a block of the control file; the message
// files and the processor log move to the suite directory.
void ConvertToNew();
// /TO_OLD: the control file is split back into DST files; the log and the
// message files move back.
void ConvertToOld();
