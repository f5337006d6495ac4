// Programs and tests link the auto-open module: it opens dos, utility and
// graphics at start-up into IDOS, IUtility and IGraphics, as the platform's
// start-up code does, and closes them at exit.
#pragma once
