// Programs and tests link the auto-open module: it opens dos, utility,
// graphics, intuition and datatypes at start-up into IDOS, IUtility, IGraphics,
// IIntuition and IDataTypes, as the platform's start-up code does, and closes
// them at exit. It also makes the shell's CTRL-C reach the main task: the
// stand-in itself does nothing when it is loaded.
#pragma once
