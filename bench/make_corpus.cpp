// make_corpus KIND SIZE OUT: writes a generated benchmark document of at least
// SIZE bytes (KIND prose, blocks, release-notes, scripts or scripts-latin) to
// the file OUT, so that mdview and other programs can be timed on the inputs
// the benchmarks use.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: make_corpus prose|blocks|release-notes|scripts|scripts-latin SIZE OUT\n");
        return 2;
    }
    size_t size = strtoull(argv[2], nullptr, 10);
    std::string text;
    if (strcmp(argv[1], "prose") == 0)
        text = corpus_prose(size);
    else if (strcmp(argv[1], "blocks") == 0)
        text = corpus_blocks(size);
    else if (strcmp(argv[1], "release-notes") == 0)
        text = corpus_release_notes(size);
    else if (strcmp(argv[1], "scripts") == 0 || strcmp(argv[1], "scripts-latin") == 0)
        text = corpus_scripts(size, strcmp(argv[1], "scripts-latin") == 0);
    else {
        fprintf(stderr, "make_corpus: unknown kind '%s'\n", argv[1]);
        return 2;
    }
    FILE *f = fopen(argv[3], "wb");
    bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok) {
        fprintf(stderr, "make_corpus: cannot write '%s'\n", argv[3]);
        return 1;
    }
    return 0;
}
