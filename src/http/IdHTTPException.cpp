// SPDX-License-Identifier: Apache-2.0
#include "http/IdHTTPException.h"

// Holds the stock English messages: each default constructor here passes its fixed text to
// EIdHTTPServerError and does nothing else, so changing a wording never touches the header or its
// users.
EIdHTTPErrorParsingCommand::EIdHTTPErrorParsingCommand() : EIdHTTPServerError(u"Error in parsing command.") {}
EIdHTTPUnsupportedAuthorisationScheme::EIdHTTPUnsupportedAuthorisationScheme()
    : EIdHTTPServerError(u"Unsupported authorization scheme.") {}
EIdHTTPHeaderAlreadyWritten::EIdHTTPHeaderAlreadyWritten() : EIdHTTPServerError(u"Header has already been written.") {}
EIdHTTPCannotSwitchSessionStateWhenActive::EIdHTTPCannotSwitchSessionStateWhenActive()
    : EIdHTTPServerError(u"Cannot change session state when the server is active.") {}
