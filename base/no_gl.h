// No OpenGL for the toolkit's windows.
//
// Neither program draws with OpenGL: pictures are painted from images with
// QPainter. Left alone, the toolkit's X11 platform still loads its GL
// integration when the first window is shown (to choose a visual), and with
// it the machine's GL driver: about 50 MB more resident memory, a slower
// first window on a busy machine, and with some drivers (a software one) a
// block that the leak check reports at the end. Called at the top of each
// main that makes a QApplication, before it is made. A value the user set
// stays: only an unset variable is given "none".
#pragma once

#include <stdlib.h>

inline constexpr const char* kQtGlIntegrationVariable = "QT_XCB_GL_INTEGRATION";

inline void use_no_gl_integration() { setenv(kQtGlIntegrationVariable, "none", 0); }
