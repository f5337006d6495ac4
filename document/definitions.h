// The builder's side of link reference definitions and footnotes: the
// per-message pre-scans and the indexes behind the label lookups. Used by
// build_message and the block parser; the lookups themselves are declared in
// document/builder.h.
#pragma once

#include "exec/types.h"
#include "document/context.h"
#include "document/model.h"

// Appends a LinkRefDef for every link definition line of text[0, len) and a
// FootnoteDef (number 0, row -1) for every footnote definition, in text order.
void scan_definitions(Document *doc, const char *text, uint32 len);
// Indexes the labels of both tables after the pre-scans (current_text set).
void index_labels(Document *doc);
// The footnote given number n, null when none has it.
FootnoteDef *footnote_numbered(Document *doc, uint16 number);
// The footnote whose definition line starts at line_start, null when none.
FootnoteDef *footnote_at_line(Document *doc, uint32 line_start);
