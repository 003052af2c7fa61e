// The emulation frameset always takes the whole window.
'use strict';
if (top !== self) top.location = self.location.href;
