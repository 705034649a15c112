#include "engine/TextFilter.h"

#include "common/Translate.h"

#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

constexpr char32_t ReplacementChar = 0xFFFD;

// Calls Action with every code point of Text; a surrogate without its partner
// becomes U+FFFD, so the UTF-8 made from it is always valid.
template <typename TAction> void ForEachCodePoint(QStringView Text, TAction Action)
{
  const qsizetype Size = Text.size();
  for (qsizetype I = 0; I < Size; ++I) {
    const char16_t Unit = Text[I].unicode();
    if (!QChar::isSurrogate(Unit)) {
      Action(char32_t(Unit));
    } else if (QChar::isHighSurrogate(Unit) && I + 1 < Size && QChar::isLowSurrogate(Text[I + 1].unicode())) {
      Action(QChar::surrogateToUcs4(Unit, Text[I + 1].unicode()));
      ++I;
    } else {
      Action(ReplacementChar);
    }
  }
}

char32_t FoldCase(char32_t Code)
{
  if (Code < 0x80)
    return Code >= U'A' && Code <= U'Z' ? Code + (U'a' - U'A') : Code;
  return QChar::toCaseFolded(Code);
}

void AppendUtf8(std::string& Out, QStringView Text)
{
  ForEachCodePoint(Text, [&Out](char32_t Code) {
    if (Code < 0x80) {
      Out += char(Code);
    } else if (Code < 0x800) {
      Out += char(0xC0 | (Code >> 6));
      Out += char(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      Out += char(0xE0 | (Code >> 12));
      Out += char(0x80 | ((Code >> 6) & 0x3F));
      Out += char(0x80 | (Code & 0x3F));
    } else {
      Out += char(0xF0 | (Code >> 18));
      Out += char(0x80 | ((Code >> 12) & 0x3F));
      Out += char(0x80 | ((Code >> 6) & 0x3F));
      Out += char(0x80 | (Code & 0x3F));
    }
  });
}

// True when Name has a "." after its last "/".
bool HasExtension(QStringView Name)
{
  return Name.lastIndexOf(u'.') > Name.lastIndexOf(u'/');
}

struct TCodeDeleter
{
  void operator()(pcre2_code* Code) const { pcre2_code_free(Code); }
};

struct TMatchDataDeleter
{
  void operator()(pcre2_match_data* Data) const { pcre2_match_data_free(Data); }
};

} // namespace

// One mask, compiled to tokens that each stand for one character except the
// star. Literals are stored case-folded; set ranges as written.
struct TTextFilter::TMask
{
  enum TKind : std::uint8_t
  {
    mkChar,
    mkAny,
    mkStar,
    mkSet
  };
  struct TToken
  {
    TKind Kind;
    bool Negated;        // mkSet: matches characters outside the set
    char32_t Ch;         // mkChar
    std::uint32_t First; // mkSet: its ranges in Ranges
    std::uint32_t Count;
  };

  std::vector<TToken> Tokens;
  std::vector<std::pair<char32_t, char32_t>> Ranges;
  std::size_t LastStar = NoStar; // index of the last star token

  // False when Text is no legal mask.
  bool Compile(QStringView Text);
  bool Matches(std::u32string_view Folded) const;

private:
  static constexpr std::size_t NoStar = std::size_t(-1);

  // True when the one-character Token takes the character Folded.
  bool Takes(const TToken& Token, char32_t Folded) const;
  bool InSet(const TToken& Token, char32_t Folded) const;
};

struct TTextFilter::TMaskItem
{
  bool Empty = true;
  bool Negated = false;
  bool EndsWithDot = false;
  bool Valid = false;
  TMask Mask;
};

struct TTextFilter::TRegex
{
  std::unique_ptr<pcre2_code, TCodeDeleter> Code;
  std::unique_ptr<pcre2_match_data, TMatchDataDeleter> Data;
};

bool TTextFilter::TMask::Compile(QStringView Text)
{
  std::u32string Codes;
  ForEachCodePoint(Text, [&Codes](char32_t Code) { Codes += Code; });
  Tokens.clear();
  Ranges.clear();
  LastStar = NoStar;
  for (std::size_t I = 0; I < Codes.size(); ++I) {
    const char32_t Code = Codes[I];
    if (Code == U'*') {
      // A run of stars means no more than one.
      if (Tokens.empty() || Tokens.back().Kind != mkStar) {
        LastStar = Tokens.size();
        Tokens.push_back({mkStar, false, 0, 0, 0});
      }
    } else if (Code == U'?') {
      Tokens.push_back({mkAny, false, 0, 0, 0});
    } else if (Code == U'[') {
      const std::size_t Close = Codes.find(U']', I + 1);
      if (Close == std::u32string::npos)
        return false;
      std::size_t Start = I + 1;
      const bool Negated = Start < Close && Codes[Start] == U'!';
      if (Negated)
        ++Start;
      if (Start == Close)
        return false;
      const std::uint32_t First = std::uint32_t(Ranges.size());
      for (std::size_t J = Start; J < Close; ++J) {
        // A "-" between two characters makes a range; elsewhere it is itself.
        if (J + 2 < Close && Codes[J + 1] == U'-') {
          if (Codes[J] > Codes[J + 2])
            return false;
          Ranges.emplace_back(Codes[J], Codes[J + 2]);
          J += 2;
        } else {
          Ranges.emplace_back(Codes[J], Codes[J]);
        }
      }
      Tokens.push_back({mkSet, Negated, 0, First, std::uint32_t(Ranges.size()) - First});
      I = Close;
    } else {
      Tokens.push_back({mkChar, false, FoldCase(Code), 0, 0});
    }
  }
  return true;
}

bool TTextFilter::TMask::InSet(const TToken& Token, char32_t Folded) const
{
  // The text is folded, the ranges are not: any case form of the character
  // inside a range counts.
  const char32_t Forms[] = {Folded, QChar::toUpper(Folded), QChar::toLower(Folded)};
  for (std::uint32_t R = Token.First; R < Token.First + Token.Count; ++R)
    for (char32_t Form : Forms)
      if (Form >= Ranges[R].first && Form <= Ranges[R].second)
        return !Token.Negated;
  return Token.Negated;
}

bool TTextFilter::TMask::Takes(const TToken& Token, char32_t Folded) const
{
  switch (Token.Kind) {
  case mkChar:
    return Token.Ch == Folded;
  case mkSet:
    return InSet(Token, Folded);
  default:
    return true;
  }
}

bool TTextFilter::TMask::Matches(std::u32string_view Folded) const
{
  std::size_t TokenCount = Tokens.size();
  if (LastStar != NoStar) {
    // The tokens after the last star take the last characters of the text,
    // one each. Checking them first settles most misses of masks such as
    // "*.txt" at once; the rest of the mask then ends with a star.
    const std::size_t Tail = TokenCount - LastStar - 1;
    if (Folded.size() < Tail)
      return false;
    const std::size_t TailStart = Folded.size() - Tail;
    for (std::size_t I = 0; I < Tail; ++I)
      if (!Takes(Tokens[LastStar + 1 + I], Folded[TailStart + I]))
        return false;
    Folded = Folded.substr(0, TailStart);
    TokenCount = LastStar + 1;
  }
  // Every token but the star takes exactly one character, so only the last
  // star met needs remembering: when the tokens after it fail, that star takes
  // one character more and they start again. An earlier star never has to
  // give back what it took, which keeps the work at text length times mask
  // length.
  std::size_t T = 0, P = 0;
  std::size_t StarP = NoStar, StarT = 0;
  while (T < Folded.size()) {
    if (P < TokenCount && Tokens[P].Kind == mkStar) {
      StarP = P++;
      StarT = T;
    } else if (P < TokenCount && Takes(Tokens[P], Folded[T])) {
      ++P;
      ++T;
    } else if (StarP != NoStar) {
      P = StarP + 1;
      T = ++StarT;
    } else {
      return false;
    }
  }
  while (P < TokenCount && Tokens[P].Kind == mkStar)
    ++P;
  return P == TokenCount;
}

TTextFilter::TTextFilter(bool AIsFileFilter, bool AIgnoreCase)
    : FIsFileFilter(AIsFileFilter), FIgnoreCase(AIgnoreCase), FRegex(std::make_unique<TRegex>())
{
  // One pair of offsets is all a yes-or-no match needs.
  FRegex->Data.reset(pcre2_match_data_create(1, nullptr));
  if (!FRegex->Data)
    throw std::bad_alloc();
  SetPattern(QStringLiteral("."));
  Reset();
}

TTextFilter::~TTextFilter() = default;

void TTextFilter::Reset()
{
  FRegExp = false;
  FMode = fmOff;
  FMask = QStringLiteral("*");
  CompileMaskList();
}

void TTextFilter::Assign(const TTextFilter& AFilter)
{
  if (&AFilter == this)
    return;
  FSep = AFilter.FSep;
  FRegExp = AFilter.FRegExp;
  FMode = AFilter.FMode;
  if (FRegExp)
    SetPattern(AFilter.FPattern);
  else
    FMask = AFilter.FMask;
  CompileMaskList();
}

QString TTextFilter::Filter() const
{
  return FRegExp ? FPattern : FMask;
}

QString TTextFilter::MatchAll() const
{
  return FRegExp ? QStringLiteral(".") : QStringLiteral("*");
}

void TTextFilter::SetSeparator(QChar Value)
{
  FSep = Value;
  CompileMaskList();
}

void TTextFilter::SetPattern(const QString& Pattern)
{
  std::string Utf8;
  AppendUtf8(Utf8, Pattern);
  const std::uint32_t Options = PCRE2_UTF | PCRE2_UCP | (FIgnoreCase ? PCRE2_CASELESS : 0);
  int ErrorCode = 0;
  PCRE2_SIZE ErrorOffset = 0;
  pcre2_code* Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Utf8.data()), Utf8.size(), Options,
                                   &ErrorCode, &ErrorOffset, nullptr);
  if (Code == nullptr) {
    // "." always compiles, so the fallback cannot fail in turn.
    SetPattern(QStringLiteral("."));
    throw EFilterError(UnitsText("Illegal regular expression!"));
  }
  // Without JIT support the interpreter matches the same texts, only slower.
  pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
  FRegex->Code.reset(Code);
  FPattern = Pattern;
}

void TTextFilter::SetFilter(const QString& Value)
{
  if (FRegExp) {
    SetPattern(Value.isEmpty() ? QStringLiteral(".") : Value);
    return;
  }
  if (Value.isEmpty()) {
    FMask = QStringLiteral("*");
    CompileMaskList();
    return;
  }
  QString List = Value;
  if (FIsFileFilter) {
    QStringList Items;
    for (QStringView Item : QStringView(Value).split(FSep)) {
      // An empty item stays empty: it stands for no mask at all.
      if (!Item.isEmpty() && !HasExtension(Item))
        Items.append(Item.toString() + QStringLiteral(".*"));
      else
        Items.append(Item.toString());
    }
    List = Items.join(FSep);
  }
  FMask = List;
  CompileMaskList();
  for (const TMaskItem& Item : FItems)
    if (!Item.Empty && !Item.Valid) {
      FMask = QStringLiteral("*");
      CompileMaskList();
      throw EFilterError(UnitsText("Illegal mask!"));
    }
}

void TTextFilter::CompileMaskList()
{
  QStringView List = FMask;
  FMatchAllItems = List.startsWith(u'+');
  if (FMatchAllItems)
    List = List.mid(1);
  FItems.clear();
  for (QStringView Text : List.split(FSep)) {
    TMaskItem Item;
    Item.Empty = Text.isEmpty();
    if (!Item.Empty) {
      Item.Negated = Text.startsWith(u'!');
      if (Item.Negated)
        Text = Text.mid(1);
      Item.EndsWithDot = Text.endsWith(u'.');
      Item.Valid = Item.Mask.Compile(Text);
    }
    FItems.push_back(std::move(Item));
  }
}

bool TTextFilter::MatchesMaskList(bool TextHasExtension) const
{
  // FFolded holds the folded text and a "."; a mask that ends with "." sees
  // a name without extension with that "." appended.
  const std::u32string_view Plain(FFolded.data(), FFolded.size() - 1);
  const std::u32string_view WithDot(FFolded);
  // Items are tried while the outcome is still open: while everything matched
  // so far when all must match, while nothing matched when one is enough.
  bool Outcome = true;
  for (const TMaskItem& Item : FItems) {
    if (!Item.Empty) {
      const bool AddDot = FIsFileFilter && Item.EndsWithDot && !TextHasExtension;
      const bool ItemResult = Item.Valid && Item.Mask.Matches(AddDot ? WithDot : Plain) != Item.Negated;
      Outcome = FMatchAllItems ? Outcome && ItemResult : ItemResult;
    }
    if (Outcome != FMatchAllItems)
      break;
  }
  return Outcome;
}

bool TTextFilter::MatchesRegex(const QString& AText) const
{
  FUtf8.clear();
  AppendUtf8(FUtf8, AText);
  const int Result = pcre2_match(FRegex->Code.get(), reinterpret_cast<PCRE2_SPTR>(FUtf8.data()), FUtf8.size(),
                                 0, PCRE2_NO_UTF_CHECK, FRegex->Data.get(), nullptr);
  // Above the match limits PCRE2 gives up with an error: no match then.
  return Result >= 0;
}

bool TTextFilter::MatchesFilter(const QString& AText) const
{
  if (FMode == fmOff)
    return true;
  bool Result;
  if (FRegExp) {
    Result = MatchesRegex(AText);
  } else {
    FFolded.clear();
    ForEachCodePoint(AText, [this](char32_t Code) { FFolded += FoldCase(Code); });
    FFolded += U'.';
    Result = MatchesMaskList(HasExtension(AText));
  }
  return FMode == fmExclude ? !Result : Result;
}
