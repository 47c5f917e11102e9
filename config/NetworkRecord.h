#pragma once
// The network record: a seventh record of the settings block, after the six the
// launcher has always read, so an older launcher skips it and keeps working. It
// is framed as the others are (u16 count, then UTF-16LE code units) and holds
// lines separated by "\n":
//
//   korvessa-network 1   the tag, a blank and the format version
//   retries=N            0..kMaxRetries further attempts after a transient failure
//   mirror=URL           repeatable, in the order tried; http:// or https://,
//                        ends with "/"
//   limit-rate=RATE      as curl's --limit-rate takes it, e.g. "2M"
//   no-batch=1           single GETs instead of download.php batches
//
// Every line after the tag is optional; an absent one keeps the default
// (NetworkPolicy's). Each key but mirror appears at most once; keys may come in
// any order. No record at all, a seventh record that does not start with the
// tag, and a version newer than 1 all read as the default policy. Anything else
// wrong in a version 1 record (an unknown key, a bad number or rate, an
// address that is not a mirror's, an empty line) makes the block unreadable,
// as a block shorter than its records claim is.

#include <stdexcept>
#include <string>
#include <string_view>

#include "Units/NetworkPolicy.h"
#include "platform/Text.h"

namespace korv {

// A version 1 record that breaks the rules above; what() says how.
class NetworkRecordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The record's text for policy; the caller leaves the record out when the
// policy is the default one. Throws NetworkRecordError for a policy the
// reader would refuse.
UnicodeString EncodeNetworkRecord(const NetworkPolicy& policy);

// The policy a seventh record's text gives. Throws NetworkRecordError.
NetworkPolicy DecodeNetworkRecord(std::u16string_view text);

// A mirror's address: http:// or https://, a host, a trailing "/", and no
// blank, control character or invalid UTF-8.
bool IsMirrorAddress(std::string_view address);

// Why policy could not be stored, or empty when it can: retries out of range,
// a mirror that is not one's address, a negative rate.
std::string NetworkPolicyProblem(const NetworkPolicy& policy);

}  // namespace korv
