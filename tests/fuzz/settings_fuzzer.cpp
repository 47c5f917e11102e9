// libFuzzer target: the input as the stored settings block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "config/NetworkRecord.h"
#include "config/Settings.h"
#include "platform/Exception.h"

namespace {

using namespace korv;
using fuzz::Boxes;

void Run(std::string_view stored) {
    const auto records = DecodeSettingsBlock(stored);
    if (records) {
        // Bytes after the sixth record, or after a seventh (the network
        // record) when one is whole, are ignored, so encoding what was read
        // gives the input's start back.
        const std::string again = EncodeSettingsBlock(*records);
        FUZZ_CHECK(stored.substr(0, again.size()) == again);
    }
    // A whole block is refused too when its network record is malformed.
    std::optional<NetworkPolicy> network = NetworkPolicy{};
    if (records && records->network) {
        try {
            network = DecodeNetworkRecord(*records->network);
            // What was read is written so that it reads back the same.
            FUZZ_CHECK(DecodeNetworkRecord(EncodeNetworkRecord(*network)) == *network);
        } catch (const NetworkRecordError&) {
            network.reset();
        }
    }
    try {
        const Settings s = Settings::FromBlock(stored, 7);
        FUZZ_CHECK(records.has_value() && network.has_value());
        FUZZ_CHECK(s.Network == *network);
        FUZZ_CHECK(s.Address == records->address && s.GameExe == records->gameExe);
        FUZZ_CHECK(s.Backup == (records->backup != u"0"));
        FUZZ_CHECK(s.Timestamp == 7);
        FUZZ_CHECK(Boxes().Calls().empty());
    } catch (const Exception& e) {
        FUZZ_CHECK(!records.has_value() || !network.has_value());
        FUZZ_CHECK(std::string_view(e.what()) == "No resource!");
        const auto boxes = Boxes().Calls();
        FUZZ_CHECK(boxes.size() == 1 && boxes[0].text == u"No settings. Please use Packsmith.exe");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Boxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Boxes().Clear();
    Run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
