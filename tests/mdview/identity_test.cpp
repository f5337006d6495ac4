// mdview's window on a private X server as the desktop sees it: WM_CLASS
// "mdview" and the 48-pixel icon, read back with xprop.
#include <gtest/gtest.h>

#include <string>

#include "support/command.h"
#include "support/temproot.h"

namespace {

// Starts Xvfb on a display it picks itself, opens mdview on $1/doc.md, waits
// for its window by class name and prints the window's WM_CLASS and icon size.
// Everything it starts is stopped on the way out; timeout bounds the whole run.
const char SCRIPT[] = R"(
d=$1
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$d/display" 2>/dev/null &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null; wait' EXIT
for i in $(seq 100); do [ -s "$d/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$d/display")
HOME=$d AMIGA_ROOT=$d PATH=$d/bin "$2" "$d/doc.md" 2>"$d/err" &
app=$!
id=$(xdotool search --sync --classname '^mdview$' | head -n 1)
xprop -id "$id" WM_CLASS _NET_WM_ICON | grep -e WM_CLASS -e 'Icon ('
)";

TEST(MdviewWindowIdentity, ClassNameAndIconReachTheDesktop)
{
    TempRoot root;
    root.write("RAM:doc.md", "# Identity\n");
    std::string script = root.write("RAM:identity.sh", SCRIPT);
    std::string command = "timeout 30 sh '" + script + "' '" + root.path() + "/RAM' '" MDVIEW_PATH "' 2>&1";
    CommandOutput run = run_command(command);
    ASSERT_GE(run.status, 0);
    const std::string &out = run.out;
    EXPECT_NE(out.find("WM_CLASS(STRING) = \"mdview\""), std::string::npos) << out;
    EXPECT_NE(out.find("Icon (48 x 48)"), std::string::npos) << out;
}

}  // namespace
