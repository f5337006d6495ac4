// Settings and document text for mdview.
#include "source.h"

#include "dos/dos.h"
#include "host/host.h"
#include "viewer/docread.h"

namespace {

std::string describe_error(int32 code)
{
    switch (code) {
    case ERROR_OBJECT_NOT_FOUND:
    case ERROR_DIR_NOT_FOUND:
    case ERROR_DEVICE_NOT_MOUNTED:
        return "no such file";
    case ERROR_OBJECT_WRONG_TYPE:
        return "not a file";
    case ERROR_READ_PROTECTED:
        return "permission denied";
    case ERROR_OBJECT_IN_USE:
        return "file is in use";
    case ERROR_NO_FREE_STORE:
        return "out of memory";
    default:
        return "cannot be read (error " + std::to_string(code) + ")";
    }
}

}  // namespace

bool load_source(const std::string &host_path, DocumentSource &source, std::string &error)
{
    strbuf_init(&source.text);
    settings_load_chain(&source.settings);
    source.path = host::from_host_path(host_path);

    BPTR file = IDOS->Open(source.path.c_str(), MODE_OLDFILE);
    if (!file) {
        error = "cannot open '" + host_path + "': " + describe_error(IDOS->IoErr());
        return false;
    }
    bool ok = read_document_text(file, source.settings.charset, &source.text);
    int32 code = IDOS->IoErr();
    IDOS->Close(file);
    if (!ok) {
        error = "cannot read '" + host_path + "': " + describe_error(code);
        return false;
    }
    return true;
}
