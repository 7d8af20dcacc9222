// What a device says of itself in its identity reply, as korvex-update
// shows it.
#pragma once

#include "protocol/dispatcher.h"

#include <string>

// The reply's fields as lines, or as one JSON line; the model code as the
// update takes it: byte [6], whatever it holds.
std::string IdentityText(const IdentityReplyRecord& reply, bool bJson);

// The software revision as text, '-' where the reply ended, '?' for what
// is no printable character.
std::string Revision(const IdentityReplyRecord& reply);
