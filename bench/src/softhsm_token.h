// A SoftHSMv2 token of the bench's own, in a private directory: an RSA key
// pair, a certificate and a data object, set up through the module's own
// calls the way an administrator's tool would.
#pragma once

#include <string>

constexpr const char* SoftHsmTokenLabel = "Quorbellane bench";
constexpr const char* SoftHsmUserPin = "246813";

// create_softhsm_token makes a temporary directory with a softhsm2.conf,
// points SOFTHSM2_CONF at it (child processes inherit it), initialises a
// token labelled SoftHsmTokenLabel in it and fills it. The module is
// finalised again afterwards. On success `directory` names the directory,
// which remove_softhsm_token deletes.
bool create_softhsm_token(const std::string& modulePath, std::string& directory, std::string& error);

void remove_softhsm_token(const std::string& directory);
