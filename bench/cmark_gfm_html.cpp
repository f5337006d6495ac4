// The dump benchmarks' anchor as a process of its own: reads a Markdown file
// and writes it as HTML with cmark-gfm and its GitHub extensions (what
// "cmark-gfm -e table -e strikethrough -e autolink -e tagfilter -e tasklist"
// does), so that its time and peak memory compare with mdview's process.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdio>
#include <string>

#include "corpus.h"

int main(int argc, char **argv)
{
    std::string text;
    if (argc != 2 || !corpus_read_file(argv[1], text)) {
        fprintf(stderr, "usage: cmark_gfm_html FILE.md\n");
        return 2;
    }
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char *name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
        if (cmark_syntax_extension *e = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, e);
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node *doc = cmark_parser_finish(parser);
    char *html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    bool ok = fputs(html, stdout) >= 0;
    free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return ok ? 0 : 1;
}
