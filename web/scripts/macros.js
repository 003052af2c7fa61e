// The macros tool of the emulator widget (not built yet).
'use strict';
