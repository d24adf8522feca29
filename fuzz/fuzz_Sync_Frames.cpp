// The frame decoder against arbitrary bytes from a peer: it must return messages or throw one
// of its documented errors, never crash, hang, or hold more than one frame's worth of input.

#include "SwingModel/JsonCoding.h"
#include "Sync/SyncFraming.h"

#include <cstddef>
#include <cstdint>

namespace {

class CountingSink final : public Sync::MediaSink {
public:
    void write(Sync::ByteView bytes) override { written += bytes.size(); }
    std::uint64_t written = 0;
};

// Feeds `data` in chunks whose sizes come from the input itself, so splits inside headers,
// paths and bodies are all explored.
void decode(const std::uint8_t* data, std::size_t size, bool streamed)
{
    Sync::SyncFraming::Decoder decoder;
    if (streamed)
        decoder.setMediaSinks(
            [](const std::string&, std::uint64_t) { return std::make_shared<CountingSink>(); });
    std::size_t at = 0;
    std::size_t step = size ? data[0] % 17 + 1 : 1;
    try {
        while (at < size) {
            std::size_t n = std::min(step, size - at);
            decoder.append(Sync::ByteView(data + at, n));
            at += n;
            step = step * 3 % 29 + 1;
        }
    } catch (const Sync::SyncFraming::FramingError&) {
    } catch (const SwingModel::DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    decode(data, size, false);
    decode(data, size, true);
    return 0;
}
