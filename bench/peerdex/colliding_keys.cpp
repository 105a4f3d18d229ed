// Prints phone numbers or e-mail addresses chosen so that this C++
// library's unseeded std::hash sends them all to the first slots of any
// open-addressing table of up to 2^20 slots that keeps the hash's low bits:
// the input a hash-flooding address book is made of. The keys are the ones
// the folder store files (a number's digits, an address as it is), so the
// cards of hostile_books.py hold them as they are printed.
//
//   colliding_keys phone|email COUNT

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace {

// Every hash whose low 20 bits lie below 2^13: a table of 2^k slots with
// k >= 13 puts them all into its first 8,192, where linear probing makes
// one run of them.
bool collides(std::string_view key) {
  return (std::hash<std::string_view>{}(key)&0xFFFFF) < 0x2000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    static_cast<void>(std::fputs("usage: colliding_keys phone|email COUNT\n", stderr));
    return 2;
  }
  const std::string_view kind = argv[1];
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  // A counter of ten decimal digits, counted up in place.
  std::string key = kind == "phone" ? "440000000000" : "p0000000000@example.org";
  const size_t last = kind == "phone" ? key.size() - 1 : key.find('@') - 1;
  for (unsigned long found = 0; found < count;) {
    if (collides(key)) {
      static_cast<void>(std::puts(key.c_str()));
      ++found;
    }
    size_t digit = last;
    for (; key[digit] == '9'; --digit) key[digit] = '0';
    ++key[digit];
  }
  return 0;
}
