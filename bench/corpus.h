// Inputs of the benchmarks: deterministic generated Markdown (prose, block
// constructs, release notes, text in other scripts) and files named by the
// caller. Used by the bench programs and by make_corpus, which writes a
// generated document to a file.
#pragma once

#include <string>

// A document of at least size bytes of headings and paragraphs with emphasis,
// links and code spans, quotes and rules.
std::string corpus_prose(size_t size);
// A document of at least size bytes made mostly of lists, tables, code blocks,
// alerts and details blocks.
std::string corpus_blocks(size_t size);
// Release notes of at least size bytes in the manner of a compiler's change log:
// setext version headings, sections of bulleted changes with reference links
// and code spans, now and then a table, a fenced code block or a nested list,
// and the link definitions after each version.
std::string corpus_release_notes(size_t size);
// A document of at least size bytes of headings, paragraphs, lists and tables
// in Arabic, Hebrew, Hindi, Chinese and Japanese by turns, with emphasis and
// code spans; with latin, the same made of English words.
std::string corpus_scripts(size_t size, bool latin);

// The hostile inputs whose cost must grow linearly with n: a table of n columns
// ("table-columns"), a fenced code block of one line of n bytes ("code-line"),
// n nested block quotes ("nested-quotes"), one paragraph line of n bytes of
// words ("long-line"). Empty for another kind.
std::string corpus_bad_input(const std::string &kind, size_t n);

// The whole host file at path; false when it cannot be read.
bool corpus_read_file(const std::string &path, std::string &text);
