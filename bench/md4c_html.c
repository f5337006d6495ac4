/* md4c as a process of its own, what md2html --github does: reads a Markdown
 * file and writes it as HTML with the GitHub dialect, so that the start of a
 * small page compares with mdview's process. C, as md2html is: no C++ runtime
 * to load. */
#include <md4c-html.h>

#include <stdio.h>
#include <stdlib.h>

static void write_html(const MD_CHAR *text, MD_SIZE size, void *out)
{
    fwrite(text, 1, size, (FILE *)out);
}

int main(int argc, char **argv)
{
    FILE *in = argc == 2 ? fopen(argv[1], "rb") : NULL;
    if (!in) {
        fprintf(stderr, "usage: md4c_html FILE.md\n");
        return 2;
    }
    size_t size = 0, capacity = 1 << 16;
    char *text = malloc(capacity);
    for (size_t n; text && (n = fread(text + size, 1, capacity - size, in)) > 0;) {
        size += n;
        if (size == capacity)
            text = realloc(text, capacity *= 2);
    }
    fclose(in);
    if (!text)
        return 1;
    int failed = md_html(text, (MD_SIZE)size, write_html, stdout, MD_DIALECT_GITHUB, 0);
    free(text);
    return failed || fflush(stdout) != 0;
}
