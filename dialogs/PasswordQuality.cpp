#include "dialogs/PasswordQuality.h"

#include "common/AesLib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

enum TCharClass
{
  ccUpper,
  ccLower,
  ccDigit,
  ccSymbol
};

TCharClass ClassOf(char16_t Ch)
{
  if (Ch >= u'A' && Ch <= u'Z')
    return ccUpper;
  if (Ch >= u'a' && Ch <= u'z')
    return ccLower;
  if (Ch >= u'0' && Ch <= u'9')
    return ccDigit;
  return ccSymbol;
}

// A working copy of the password, wiped when it goes. Its room is reserved
// up front, so no buffer that held a part of it is left behind unwiped.
class TSecretText
{
public:
  explicit TSecretText(qsizetype Capacity) { FText.reserve(std::size_t(Capacity)); }
  ~TSecretText() { WipeMemory(FText.data(), FText.capacity() * sizeof(char16_t)); }
  TSecretText(const TSecretText&) = delete;
  TSecretText& operator=(const TSecretText&) = delete;

  std::u16string& Text() { return FText; }

private:
  std::u16string FText;
};

// The number of the three-character runs of Row (each taken once) that occur
// in Text forwards or backwards.
int CountRuns(std::u16string_view Text, std::u16string_view Row)
{
  int Count = 0;
  for (std::size_t I = 0; I + 3 <= Row.size(); ++I) {
    const std::u16string_view Forward = Row.substr(I, 3);
    const char16_t Backward[3] = {Forward[2], Forward[1], Forward[0]};
    if (Text.find(Forward) != Text.npos || Text.find(std::u16string_view(Backward, 3)) != Text.npos)
      ++Count;
  }
  return Count;
}

} // namespace

std::int32_t PasswordQuality(const QString& Pwd)
{
  TSecretText Stripped(Pwd.size());
  std::u16string& P = Stripped.Text();
  for (const QChar Ch : Pwd)
    if (Ch != u' ')
      P.push_back(Ch.unicode());
  const std::int64_t L = std::int64_t(P.size());

  std::array<std::int64_t, 4> Count{};       // per class
  std::array<std::int64_t, 4> Consecutive{}; // per class: directly after one of its class
  std::array<std::int64_t, 4> Last{};        // per class: 1-based position of its last character
  std::int64_t M = 0;                        // digits and symbols inside the password
  std::int64_t RC = 0;                       // characters that occur more than once
  double R = 0;                              // repeat penalty
  for (std::int64_t I = 1; I <= L; ++I) {
    const char16_t Ch = P[std::size_t(I - 1)];
    const TCharClass Class = ClassOf(Ch);
    ++Count[Class];
    if ((Class == ccDigit || Class == ccSymbol) && I > 1 && I < L)
      ++M;
    // Position 0 means "none yet", so the first character follows nothing.
    if (Last[Class] > 0 && Last[Class] == I - 1)
      ++Consecutive[Class];
    Last[Class] = I;

    bool Repeated = false;
    for (std::int64_t J = 1; J <= L; ++J)
      if (J != I && P[std::size_t(J - 1)] == Ch) {
        R += double(L) / double(std::abs(J - I));
        Repeated = true;
      }
    if (Repeated) {
      ++RC;
      const std::int64_t K = L - RC;
      R = K != 0 ? std::ceil(R / double(K)) : std::ceil(R);
    }
  }

  TSecretText Folded(P.size());
  std::u16string& Lower = Folded.Text();
  for (const char16_t Ch : P)
    Lower.push_back(Ch >= u'A' && Ch <= u'Z' ? char16_t(Ch - u'A' + u'a') : Ch);
  const int QA = CountRuns(Lower, u"abcdefghijklmnopqrstuvwxyz");
  const int QN = CountRuns(Lower, u"0123456789");
  const int QS = CountRuns(Lower, u"!@#$%^&+-/*=?()[]{}~");

  const std::int64_t U = Count[ccUpper];
  const std::int64_t W = Count[ccLower];
  const std::int64_t N = Count[ccDigit];
  const std::int64_t S = Count[ccSymbol];
  const std::int64_t LettersOnly = U + W > 0 && S == 0 && N == 0 ? L : 0;
  const std::int64_t DigitsOnly = U + W == 0 && S == 0 && N > 0 ? L : 0;
  const int Q = int(L >= 8) + int(U >= 1) + int(W >= 1) + int(N >= 1) + int(S >= 1);

  std::int64_t T = 4 * L;
  if (U > 0 && U < L)
    T += 2 * (L - U);
  if (W > 0 && W < L)
    T += 2 * (L - W);
  if (N > 0 && N < L)
    T += 4 * N;
  T += 6 * S;
  if (DigitsOnly == 0)
    T += 2 * M;
  if (Q > 3)
    T += 2 * Q;
  T -= LettersOnly + DigitsOnly;
  T -= std::int64_t(R);
  T -= 2 * (Consecutive[ccUpper] + Consecutive[ccLower] + Consecutive[ccDigit]);
  T -= 3 * (QA + QN + QS);
  T = std::clamp<std::int64_t>(T, 0, 500);

  // nearbyint rounds halves to even in the default rounding mode.
  const double Quality = std::nearbyint((1.0 - std::exp(-double(T) / 100.0) / 0.993) * 100.0);
  return Quality < 0 ? 0 : std::int32_t(Quality);
}
