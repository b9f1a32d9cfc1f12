// A small set of enumeration values stored as one bit word: bit n stands for ordinal n. The one set
// type of the library and its platform layer (anchors, component states, pixel formats, ...).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace vellum {

template <class E, class Word = uint32_t>
class TIESet {
 public:
  constexpr TIESet() = default;
  constexpr TIESet(std::initializer_list<E> Items) {
    for (E e : Items) fBits |= Bit(e);
  }
  static constexpr TIESet FromWord(Word w) {
    TIESet s;
    s.fBits = w;
    return s;
  }
  constexpr Word Bits() const { return fBits; }
  constexpr bool Contains(E e) const { return (fBits & Bit(e)) != 0; }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr TIESet& Include(E e) {
    fBits |= Bit(e);
    return *this;
  }
  constexpr TIESet& Exclude(E e) {
    fBits &= static_cast<Word>(~Bit(e));
    return *this;
  }
  constexpr bool operator==(const TIESet&) const = default;
  constexpr TIESet operator+(TIESet o) const { return FromWord(fBits | o.fBits); }
  constexpr TIESet operator*(TIESet o) const { return FromWord(fBits & o.fBits); }
  constexpr TIESet operator-(TIESet o) const { return FromWord(fBits & ~o.fBits); }

 private:
  static constexpr Word Bit(E e) {
    return static_cast<unsigned>(e) < sizeof(Word) * 8 ? static_cast<Word>(Word(1) << e) : 0;
  }
  Word fBits = 0;
};

}  // namespace vellum
