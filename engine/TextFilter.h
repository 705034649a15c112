#pragma once

#include "common/Exceptions.h"

#include <QChar>
#include <QString>

#include <memory>
#include <string>
#include <vector>

// Whether a text passes: always, when it matches, or when it does not.
enum TFilterMode
{
  fmOff,
  fmInclude,
  fmExclude
};

// A filter text that is not a valid mask list or regular expression.
class EFilterError : public EKeldraError
{
  using EKeldraError::EKeldraError;
};

// Decides whether a text, as a rule a file or folder name, passes a filter
// that the user wrote: a list of masks or one regular expression.
//
// Masks compare without regard to case (Unicode case folding). "*" stands for
// any run of characters, "?" for exactly one, "[...]" for one character of a
// set of characters and ranges ("[a-c_]"), "[!...]" for one character not in
// it; a "-" first or last in a set is itself. Every other character, "." too,
// stands for itself, so "*.*" needs a dot. An unclosed or empty set and a
// reversed range ("[z-a]") make a mask illegal.
//
// A mask list is cut at the separator into items. A list that begins with "+"
// needs every item to match, otherwise one matching item is enough; items are
// tried in order until the outcome is decided. An empty item changes nothing,
// so a list that begins with the separator lets every text pass in the
// one-item form. An item that begins with "!" matches when its mask does not.
//
// A file filter treats masks as file-name masks: an item without a "." gets
// ".*" (so "readme" means "readme.*"), and an item that ends with "." is tested
// against a name without extension with a "." appended, so "*." matches names
// without extension.
//
// Regular expressions are Perl-compatible; a match anywhere in the text counts.
//
// Matching never throws. A filter reuses its buffers, so one filter serves one
// thread at a time.
class TTextFilter
{
public:
  // A new filter: a mask list "*", mode fmOff, separator "|". AIgnoreCase makes
  // regular expressions compare without regard to case (masks always do).
  TTextFilter(bool AIsFileFilter, bool AIgnoreCase);
  ~TTextFilter();
  TTextFilter(const TTextFilter&) = delete;
  TTextFilter& operator=(const TTextFilter&) = delete;

  // Back to a mask list "*" in mode fmOff; the regular expression, the
  // separator and the case option stay.
  void Reset();

  // Takes over AFilter's kind (mask list or regular expression), mode, filter
  // text and separator; the file-filter flag and the case option stay.
  void Assign(const TTextFilter& AFilter);

  // True in mode fmOff; otherwise whether AText matches, inverted by fmExclude.
  bool MatchesFilter(const QString& AText) const;

  // The regular expression in regular-expression mode, else the mask list.
  QString Filter() const;
  // An empty Value lets every text pass (MatchAll). An illegal Value makes the
  // filter let every text pass and throws EFilterError.
  void SetFilter(const QString& Value);

  TFilterMode Mode() const { return FMode; }
  void SetMode(TFilterMode Value) { FMode = Value; }

  // True when the filter is a regular expression. Switching keeps both the
  // mask list and the regular expression.
  bool Regular() const { return FRegExp; }
  void SetRegular(bool Value) { FRegExp = Value; }

  // The filter text that lets every text pass: "." or "*".
  QString MatchAll() const;

  // The options the filter was made with.
  bool IsFileFilter() const { return FIsFileFilter; }
  bool IgnoreCase() const { return FIgnoreCase; }

  // The character that separates masks; the stored list is cut at the new one.
  QChar Separator() const { return FSep; }
  void SetSeparator(QChar Value);

private:
  struct TMask;
  struct TMaskItem;
  struct TRegex;

  void CompileMaskList();
  void SetPattern(const QString& Pattern);
  bool MatchesMaskList(bool TextHasExtension) const;
  bool MatchesRegex(const QString& AText) const;

  bool FRegExp = false;
  bool FIsFileFilter;
  bool FIgnoreCase;
  TFilterMode FMode = fmOff;
  QString FMask;
  QChar FSep = u'|';
  QString FPattern;

  // The mask list cut into items, rebuilt whenever the list or the separator
  // changes.
  bool FMatchAllItems = false;
  std::vector<TMaskItem> FItems;
  std::unique_ptr<TRegex> FRegex;

  // Buffers reused by every match: the text case-folded (with room for the
  // appended "."), and the text in UTF-8.
  mutable std::u32string FFolded;
  mutable std::string FUtf8;
};
