// The display texts of a place of the POI detail database: the record head (name,
// address, telephone number with its area prefix) and the long detail text assembled
// from the blocks of kinds A to F, each line introduced by "▶".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "search/PoiDetailDatabase.h"

namespace zef {
namespace {

// One unit of the caller's buffer stays reserved for the terminator that DetailText writes last.
constexpr size_t kTextLimit = kDetailTextUnits - 1;
constexpr const char16_t* kNoInformation = u"정보없음";

// A text that never grows past its limit.
class BoundedText {
 public:
  explicit BoundedText(size_t limit) : limit_(limit) {}
  BoundedText& operator+=(std::u16string_view more) {
    // The text never exceeds the limit, so this subtraction cannot wrap. What does not fit is cut
    // off, possibly in the middle of a line.
    const size_t room = limit_ - text_.size();
    text_.append(more.substr(0, std::min(room, more.size())));
    return *this;
  }
  // A number as printf's "%0<width>d" prints it.
  BoundedText& Number(int64_t value, int width = 0) {
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%0*lld", width, static_cast<long long>(value));
    std::u16string wide;
    for (const char* c = digits; *c != 0; ++c) wide += static_cast<char16_t>(*c);
    return *this += wide;
  }
  bool full() const { return text_.size() >= limit_; }
  bool empty() const { return text_.empty(); }
  const std::u16string& str() const { return text_; }

 private:
  size_t limit_;
  std::u16string text_;
};

// Sequential little-endian reads from the database file, failing for good at its end.
class FileCursor {
 public:
  FileCursor(const PoiDetailDatabase& db, uint64_t at) : db_(db), at_(at) {}
  bool Bytes(void* out, uint64_t size) {
    // A failure latches ok_, so callers can chain reads with || and test once. The position moves
    // only after a successful read.
    if (!ok_ || !db_.Read(at_, out, size)) return ok_ = false;
    at_ += size;
    return true;
  }
  template <typename T>
  bool Get(T* out) {
    return Bytes(out, sizeof(T));
  }
  // `length` UTF-16 characters.
  bool Chars(uint32_t length, std::u16string* out) {
    out->clear();
    // The length is checked against the rest of the file before the string is sized, and at_ is
    // tested first so that the subtraction cannot wrap.
    if (!ok_ || at_ > db_.fileSize() || 2ull * length > db_.fileSize() - at_) return ok_ = false;
    out->assign(length, u'\0');
    // The bytes go straight into the characters, which relies on a little-endian host.
    return Bytes(out->data(), 2ull * length);
  }
  // A text preceded by its 8-bit length.
  bool Text8(std::u16string* out) {
    uint8_t length = 0;
    return Get(&length) && Chars(length, out);
  }

 private:
  const PoiDetailDatabase& db_;
  uint64_t at_;
  bool ok_ = true;
};

// The field must hold maxChars + 1 units. A name of 70 characters keeps its first 63 and is still
// terminated.
void CopyField(char16_t* field, size_t maxChars, const std::u16string& text) {
  const size_t n = std::min(maxChars, text.size());
  std::memcpy(field, text.data(), n * sizeof(char16_t));
  field[n] = 0;
}

std::u16string Wide(const char* ascii) {
  std::u16string out;
  for (; *ascii != 0; ++ascii) out += static_cast<char16_t>(*ascii);
  return out;
}

// Times are numbers of the form hours * 100 + minutes. Each closing word is twice the time, with
// bit 0 marking round-the-clock opening. Open 900 and close 3600 give 3600 / 2 = 1800 and print as
// ":09:00 ~18:00 " after the day's label. All words are read before anything is written, so a
// truncated block adds no text.
void OpeningHours(FileCursor& in, BoundedText& t) {
  uint8_t flags = 0, unused = 0;
  uint16_t open = 0, close = 0, holidayOpen = 0, holidayClose = 0;
  if (!in.Get(&flags) || !in.Get(&unused) || !in.Get(&open) || !in.Get(&close) || !in.Get(&holidayOpen) ||
      !in.Get(&holidayClose))
    return;
  if ((flags & 7) != 0) {
    t += u"▶";
    if (flags & 1) t += u"연중무휴 ";
    if (flags & 2) t += u"명절무휴 ";
    if (flags & 4) t += u"공휴일 쉼 ";
    t += u"\n";
  }
  auto times = [&t](uint16_t from, uint16_t to) {
    t += u":";
    t.Number(from / 100, 2) += u":";
    t.Number(from % 100, 2) += u" ~";
    t.Number(to / 100, 2) += u":";
    t.Number(to % 100, 2) += u" ";
  };
  if (close & 1) {
    t += u"▶평일:24시간 영업";
  } else {
    t += u"▶";
    // Only a pair of zeros means unknown hours. Opening at 0 and closing at 2400 still prints as
    // 00:00 to 24:00.
    if (open == 0 && close / 2 == 0) {
      t += u"평일:정보 없음 ";
    } else {
      t += u"평일";
      times(open, close / 2);
    }
  }
  t += u"\n";
  if (holidayClose & 1) {
    t += u"▶휴일:24시간 영업\n";
  } else {
    t += u"▶";
    if (holidayOpen == 0 && holidayClose / 2 == 0) {
      t += u"휴일:정보 없음 ";
    } else {
      t += u"휴일";
      times(holidayOpen, holidayClose / 2);
    }
    t += u"\n";
  }
}

void Seats(FileCursor& in, BoundedText& t) {
  uint16_t word = 0;
  if (!in.Get(&word)) return;
  // Only the low byte is used: bit 0 says that booking is possible and the upper seven bits are
  // the number of seats. 41 gives booking with 20 seats, 40 gives 20 seats alone, 1 gives booking
  // alone and 0 writes nothing.
  const uint8_t s = static_cast<uint8_t>(word & 0xFF);
  if ((s & 1) && s > 1) {
    t += u"▶예약가능/좌석:";
    t.Number(s / 2) += u"석\n";
  } else if (!(s & 1) && s >= 2) {
    t += u"▶좌석:";
    t.Number(s / 2) += u"석\n";
  } else if (s & 1) {
    t += u"▶예약가능\n";
  }
  std::u16string text;
  // Up to three texts follow. An empty one is skipped without ending the loop, while a failed read
  // ends it.
  for (int i = 0; i < 3 && in.Text8(&text); ++i)
    if (!text.empty()) ((t += u"▶") += text) += u"\n";
}

void Parking(FileCursor& in, BoundedText& t) {
  uint16_t spaces = 0, free = 0, freeMinutes = 0, baseMinutes = 0, baseFee = 0, extraMinutes = 0, extraFee = 0;
  if (!in.Get(&spaces) || !in.Get(&free) || !in.Get(&freeMinutes) || !in.Get(&baseMinutes) || !in.Get(&baseFee) ||
      !in.Get(&extraMinutes) || !in.Get(&extraFee))
    return;
  // Both 0 and 0xFFFF stand for a value that is not given.
  auto known = [](uint16_t v) { return v != 0 && v != 0xFFFF; };
  // Bit 0 of the word marks free parking and the rest counts the free hours. A word of 0xFFFF
  // becomes 0x7FFF hours here, which the range test below rejects as not given.
  const uint16_t hours = free / 2;
  const bool hoursKnown = hours >= 1 && hours <= 0x7FFE;
  const bool minutesKnown = freeMinutes != 0 && freeMinutes != 0x7FFF;
  // With 120 spaces, free = 5 and 30 free minutes, the hours are 5 / 2 = 2, and the line shows 120
  // spaces followed by 2 hours 30 minutes in brackets. With free = 1 the hours are 0 and the
  // brackets hold the minutes alone.
  if ((free & 1) && known(spaces)) {
    t += u"▶주차대수:";
    t.Number(spaces) += u"/무료주차";
    if (hoursKnown && minutesKnown) {
      (t += u"(").Number(hours) += u"시간";
      t.Number(freeMinutes) += u"분)";
    } else if (hours == 0 && minutesKnown) {
      (t += u"(").Number(freeMinutes) += u"분)";
    } else if (hoursKnown) {
      (t += u"(").Number(hours) += u"시간)";
    }
    t += u"\n";
  } else if (!(free & 1) && known(spaces)) {
    t += u"▶주차대수:";
    t.Number(spaces) += u"\n";
  }
  auto fee = [&](const char16_t* label, uint16_t minutes, uint16_t amount) {
    // The amount decides whether there is a line at all; missing minutes merely leave out their
    // part.
    if (!known(amount)) return;
    (t += u"▶") += label;
    if (known(minutes)) t.Number(minutes) += u"분";
    t.Number(amount) += u"원\n";
  };
  fee(u"기본주차:", baseMinutes, baseFee);
  fee(u"초과주차:", extraMinutes, extraFee);
  std::u16string text;
  if (in.Text8(&text) && !text.empty()) ((t += u"▶") += text) += u"\n";
}

void GreenFees(FileCursor& in, BoundedText& t) {
  uint8_t flags = 0;
  int32_t memberWeekday = 0, generalWeekday = 0, memberWeekend = 0, generalWeekend = 0;
  if (!in.Get(&flags) || !in.Get(&memberWeekday) || !in.Get(&generalWeekday) || !in.Get(&memberWeekend) ||
      !in.Get(&generalWeekend))
    return;
  // The upper six bits are the day of the month for members, and member prices need both low bits
  // set. Flags of 63 give 63 / 4 = 15 with both bits set, so the members' day is the 15th.
  const int memberDay = flags / 4;
  const bool members = (flags & 3) == 3;
  if (members && memberWeekday > 0 && memberWeekend > 0 && memberDay != 0) {
    t += u"▶[회원]회원의날:";
    t.Number(memberDay) += u"일/평일:";
    t.Number(memberWeekday) += u"원/주말:";
    t.Number(memberWeekend) += u"원\n";
  } else if (members && memberWeekend > 0 && memberDay == 0) {
    t += u"▶[회원]평일:";
    t.Number(memberWeekday) += u"원/주말:";
    t.Number(memberWeekend) += u"원\n";
  }
  if (generalWeekday > 0 && generalWeekend > 0) {
    t += u"▶[일반]평일:";
    t.Number(generalWeekday) += u"원/주말:";
    t.Number(generalWeekend) += u"원";
  }
  std::u16string text;
  if (in.Text8(&text) && !text.empty()) (t += u"\n▶") += text;
  // This newline ends whichever line came last, and it is added even if no price or text was
  // written.
  t += u"\n";
}

void CartsAndCaddies(FileCursor& in, BoundedText& t) {
  uint16_t equipment = 0;
  if (!in.Get(&equipment)) return;
  t += u"▶";
  if (equipment & 1) t += u"전동차(유) ";
  if (equipment & 2) t += u"카트(유) ";
  // Bits 0 and 1 are the two vehicle flags and the rest is the number of caddies: 163 sets both
  // flags and gives 163 / 4 = 40.
  if (equipment / 4 > 0) (t += u"캐디:").Number(equipment / 4) += u"명";
  t += u"\n";
  // Label and value pairs up to the empty label, the end of the file or a full text.
  std::u16string label, value;
  // The label is tested before its value is read, because nothing follows the empty label that
  // closes the list. A label whose value cannot be read is dropped.
  while (!t.full() && in.Text8(&label) && !label.empty() && in.Text8(&value)) {
    (t += u"▶") += label;
    if (!value.empty()) (t += u":") += value;
    t += u"\n";
  }
}

// Writes the block's text and then hands over its number pairs, returning how many were complete.
// A kind of 0 ends the list early. A pair is stored only after both words were read, so the slots
// past the returned count keep the zeros DetailText put there.
int FreeText(FileCursor& in, BoundedText& t, uint32_t* kinds, uint32_t* values) {
  uint16_t length = 0;
  std::u16string text;
  if (!in.Get(&length) || !in.Chars(length, &text)) return 0;
  if (!text.empty()) ((t += u"▶") += text) += u"\n";
  int pairs = 0;
  for (; pairs < detail::kExtraPairs; ++pairs) {
    uint32_t kind = 0, value = 0;
    if (!in.Get(&kind) || kind == 0 || !in.Get(&value)) return pairs;
    if (kinds != nullptr) kinds[pairs] = kind;
    if (values != nullptr) values[pairs] = value;
  }
  uint32_t end = 0;
  in.Get(&end);  // the word after the fourth pair is read and not used
  return pairs;
}

}  // namespace

// Fills `out` in the order of the record's bytes, so a failed read leaves the fields already
// decoded in place. Returns -1 when the current list has no item at the position, otherwise the
// number of pairs from the last block kind. 0 covers refused arguments, failed reads, a place
// without details and details without pairs alike.
int32_t PoiDetailDatabase::DetailText(DetailRecord* out, int32_t positionOrOffset, uint32_t* kinds, uint32_t* values,
                                      int32_t byOffset) {
  if (out == nullptr) return 0;
  uint64_t at = 0;
  const DetailItem* item = nullptr;
  DetailSectionKind section = DetailSectionKind::Names;
  if (byOffset != 0) {
    if (!namesPresent_) return 0;
    // The offset counts from the start of the file, not from the record section. Going through
    // uint32_t keeps offsets of 2 GiB and more, which arrive as negative numbers, from being
    // sign-extended.
    at = static_cast<uint32_t>(positionOrOffset);
  } else {
    section = current_;
    const DetailResults* list = section == DetailSectionKind::Record ? &recordOwn_ : SectionResults(section);
    if (list == nullptr) return 0;
    item = list->At(positionOrOffset);
    if (item == nullptr) return -1;
    at = uint64_t{header_.recordBase} + item->recordOffset;
  }
  if (kinds != nullptr) std::memset(kinds, 0, detail::kExtraPairs * sizeof(uint32_t));
  if (values != nullptr) std::memset(values, 0, detail::kExtraPairs * sizeof(uint32_t));
  std::memset(out->name, 0, sizeof(out->name));
  std::memset(out->address, 0, sizeof(out->address));
  std::memset(out->telephone, 0, sizeof(out->telephone));
  // A record reached by offset has no list item, so its area and category codes are left as the
  // caller had them.
  if (item != nullptr) {
    out->areaCode = AreaCodeOf(item->areaIndex);
    out->categoryCode = CategoryCodeOf(item->categoryIndex);
  }

  FileCursor in(*this, at);
  std::u16string name, address;
  uint8_t kindByte = 0;
  uint16_t flags = 0;
  int32_t x = 0, y = 0;
  if (!in.Get(&x) || !in.Get(&y)) return 0;
  out->x = x;
  out->y = y;
  if (!in.Text8(&name) || !in.Get(&kindByte) || !in.Get(&flags)) return 0;
  CopyField(out->name, detail::kNameChars, name);
  out->kind = kindByte;

  std::u16string phone = section == DetailSectionKind::Record ? kNoInformation : u" ";
  if (flags & detail::kHasPhone) {
    uint16_t exchange = 0, line = 0;
    if (!in.Get(&exchange) || !in.Get(&line)) return 0;
    char number[32];
    std::snprintf(number, sizeof(number), "%0*d-%04d", detail::ExchangeDigits(exchange),
                  detail::ExchangeNumber(exchange), line);
    // A prefix index without a table entry is taken as no prefix.
    const uint16_t prefix = detail::PrefixOf(flags);
    phone = prefix < detail::kPrefixCount ? Wide(detail::kPrefixes[prefix]) + u"-" + Wide(number) : Wide(number);
  }
  CopyField(out->telephone, detail::kPhoneChars, phone);
  if (!in.Text8(&address)) return 0;
  CopyField(out->address, detail::kAddressChars, address);
  // The record ends here for a place without details, and out->text is not written.
  if (!(flags & detail::kHasDetails)) return 0;

  uint32_t offsets[detail::kBlockKinds];
  uint32_t extra = 0;
  if (!in.Bytes(offsets, sizeof(offsets)) || !in.Get(&extra)) return 0;
  out->extraValue = extra;
  BoundedText all(kTextLimit);
  int pairs = 0;
  for (int k = 0; k < detail::kBlockKinds; ++k) {
    if (offsets[k] == detail::kNoBlock) continue;
    // Each block gets its own cursor, so a truncated one does not stop the blocks after it. The
    // base is widened first to keep the sum from wrapping at 32 bits.
    FileCursor block(*this, uint64_t{header_.blockBase[k]} + offsets[k]);
    BoundedText scratch(kTextLimit);
    switch (k) {
      case 0: OpeningHours(block, scratch); break;
      case 1: Seats(block, scratch); break;
      case 2: Parking(block, scratch); break;
      case 3: GreenFees(block, scratch); break;
      case 4: CartsAndCaddies(block, scratch); break;
      default: pairs = FreeText(block, scratch, kinds, values); break;
    }
    // Later blocks are still decoded when `all` is full, so the pairs of the last kind are
    // delivered even if its text no longer fits.
    all += scratch.str();
  }
  if (out->text != nullptr) {
    const std::u16string& text = all.empty() ? std::u16string(kNoInformation) : all.str();
    std::memcpy(out->text, text.data(), text.size() * sizeof(char16_t));
    out->text[text.size()] = 0;
  }
  return pairs;
}

}  // namespace zef
