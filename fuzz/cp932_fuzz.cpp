// The code page 932 codec on arbitrary bytes and code units: decoding never
// makes more characters than bytes, what decodes encodes to bytes that decode
// to the same text, and encoding is stable after one round.
#include "fuzz_support.h"

using namespace tallowen;
using namespace tallowen::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const Text text = Cp932Decode(bytes);
  Check(text.size() <= bytes.size(), "more characters than bytes");
  Check(Count(text, kNul) == Count(Text(bytes.begin(), bytes.end()), kNul), "a NUL made or lost");
  const std::string encoded = Cp932Encode(text);
  Check(Cp932Decode(encoded) == text, "decoded text does not survive a round trip");
  Check(Cp932Encode(Cp932Decode(encoded)) == encoded, "encoding not stable after a round trip");

  // The same bytes as UTF-16LE code units: whatever the encoder makes of them
  // is a text of the code page, stable from then on.
  Text units;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  const std::string unitBytes = Cp932Encode(units);
  Check(Count(Cp932Decode(unitBytes), kNul) == Count(units, kNul), "a NUL made or lost");
  const Text back = Cp932Decode(unitBytes);
  Check(Cp932Encode(back) == unitBytes, "encoder output that does not decode back to itself");
  return 0;
}
