// Standard input copied into T: through dos, as any program hands a file to the class.
#include "stdin_file.h"

#include <unistd.h>

#include <cstdio>

#include "dos/dos.h"
#include "host/host.h"

std::string copy_stdin_to_t(std::string &error)
{
    // The pid keeps two viewers on standard input apart; .md lets the
    // descriptors recognise the file as Markdown.
    std::string amiga = "T:mdview-stdin-" + std::to_string(getpid()) + ".md";
    BPTR file = IDOS->Open(amiga.c_str(), MODE_NEWFILE);
    if (!file) {
        error = "cannot keep standard input in T: (error " + std::to_string(IDOS->IoErr()) + ")";
        return "";
    }
    char buf[65536];
    bool ok = true;
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, stdin)) > 0)
        ok = IDOS->Write(file, buf, (int32)n) == (int32)n;
    if (ferror(stdin)) {
        error = "cannot read standard input";
        ok = false;
    } else if (!ok) {
        error = "cannot keep standard input in T: (error " + std::to_string(IDOS->IoErr()) + ")";
    }
    IDOS->Close(file);
    std::string host_path;
    if (ok && !host::to_host_path(amiga, host_path)) {
        error = "cannot keep standard input in T:";
        ok = false;
    }
    if (!ok) {
        IDOS->DeleteFile(amiga.c_str());
        return "";
    }
    return host_path;
}

void remove_stdin_copy(const std::string &host_path)
{
    if (!host_path.empty())
        IDOS->DeleteFile(host::from_host_path(host_path).c_str());
}
