#pragma once

struct xcb_connection_t;

// The connection Qt's xcb platform has to the X server; none under any other platform.
xcb_connection_t* qtXcbConnection();
