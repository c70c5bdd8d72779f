#pragma once
#include <QRegularExpression>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Find and replace as functions over text, apart from any widget. Positions are offsets into the
// text as given (the editor's plain text, where they are document positions).

struct FindOptions
{
    bool match_case = false;
    bool whole_word = false;
    bool regular_expression = false;
    // Full-width and half-width forms, and hiragana and katakana, compare equal.
    bool japanese_folding = false;
    bool operator==(const FindOptions &) const = default;
};

struct TextMatch
{
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const TextMatch &) const = default;
};

// One character (or a half-width kana with its voiced mark) in its folded form.
QString fold_japanese(const QString &text);

// The text a search runs over: the original and, with folding, its folded form together with what
// maps folded offsets back. Folding changes length only where a kana and a following voiced mark
// become one character, so only those places are recorded.
class SearchSubject
{
public:
    SearchSubject() = default;
    // `cancelled`, when given, is asked now and then while folding a long text.
    SearchSubject(const QString &text, bool japanese_folding, const std::function<bool()> &cancelled = {});

    const QString &original() const { return original_; }
    const QString &searched() const { return folded_ ? folded_text_ : original_; }
    bool folded() const { return folded_; }
    qsizetype to_original(qsizetype searched_offset) const;
    // An offset inside a composed pair maps to the place after the composed character.
    qsizetype to_searched(qsizetype original_offset) const;

private:
    QString original_;
    QString folded_text_;
    bool folded_ = false;
    // Folded offsets of the characters composed from two original characters, ascending.
    std::vector<qsizetype> composed_;
};

// One compiled search: the term and options. A regular expression spans line ends ("\n", "\r\n"
// and "\r"); "^" and "$" match at every line. Matches are non-overlapping and never empty: a
// pattern that can match nothing is simply not found where it matches nothing.
class TextSearch
{
public:
    TextSearch() = default;
    TextSearch(const QString &term, FindOptions options);

    const QString &term() const { return term_; }
    const FindOptions &options() const { return options_; }
    bool is_empty() const { return term_.isEmpty(); }
    // The reason an invalid regular expression cannot be used; empty when it can.
    const QString &error() const { return error_; }
    bool usable() const { return !is_empty() && error_.isEmpty(); }

    // Matches that start at or after `from` and end at or before `to` (-1: the end), in original
    // offsets. Stops early, returning what it has, once `cancelled` answers true.
    std::vector<TextMatch> matches(const SearchSubject &subject, qsizetype from = 0, qsizetype to = -1,
                                   const std::function<bool()> &cancelled = {}) const;
    // The match that begins exactly at `start`, if any.
    std::optional<TextMatch> match_at(const SearchSubject &subject, qsizetype start) const;

    // What replaces `match`: the replacement as typed, or for a regular expression with "\0"…"\9"
    // (the captures, in their original form), "\n", "\t" and "\\" expanded.
    QString replacement_for(const SearchSubject &subject, const TextMatch &match, const QString &replacement) const;

private:
    QString term_;
    FindOptions options_;
    QString error_;
    QRegularExpression expression_;
};

// A replacement ready to apply: the original range and its new text.
struct PlannedReplacement
{
    TextMatch range;
    QString text;
    bool operator==(const PlannedReplacement &) const = default;
};

// Every replacement of a replace-all inside [from, to), in ascending order.
std::vector<PlannedReplacement> plan_replace_all(const SearchSubject &subject, const TextSearch &search,
                                                 const QString &replacement, qsizetype from = 0, qsizetype to = -1);

// The text after applying the planned replacements.
QString apply_replacements(const QString &text, const std::vector<PlannedReplacement> &plan);

// Index of the first match that starts at or after `position` (matches.size() when none).
qsizetype first_match_from(const std::vector<TextMatch> &matches, qsizetype position);
