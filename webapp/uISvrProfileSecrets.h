// The passwords a stored connection profile holds, unsealed for the host
// session about to use them: the 5250 sign-on password (DisplayTerminal)
// and the SOCKS one. The emulator widget's sessions and the HTML
// emulation's both take them from here; neither logs them nor puts them in
// a page, and the 5250 session sends the sign-on password only as its
// sign-on rules allow (a substitute, or inside TLS). Runs on the browser
// session's strand, where its configuration is read.
#pragma once

#include "controls/uZebLoadConfig.h"

namespace zeb {

class TZebConfig;
class TXMLConnection;

// A password that cannot be unsealed (damaged, or sealed with another key)
// is left empty: the user then signs on by hand.
TConnectionSecrets RevealProfileSecrets(TZebConfig& config, const TXMLConnection& profile);

}  // namespace zeb
