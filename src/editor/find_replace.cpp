/*
 * Finds and replaces text, optionally treating full-width and half-width forms and the two kana
 * scripts as equal. A SearchSubject holds the text and, if asked, its folded form; a TextSearch
 * compiles the term, folded the same way, and runs it over the subject. Folding can merge two
 * characters into one, so offsets are mapped between both texts, and the matches handed out always
 * refer to the original. Replacement is planned first, as a list against the unchanged text, and
 * applied afterwards. Matches come in ascending order without overlap, which the binary search and
 * the replacing rely on.
 */
#include "editor/find_replace.h"

#include <algorithm>

namespace {

// U+FF61…U+FF9F, the half-width punctuation and katakana, in their full-width forms.
const QString kHalfWidthKana = QStringLiteral(
    "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜");
// U+FFE0…U+FFE6, the full-width signs, in their ordinary forms.
const QString kFullWidthSigns = QStringLiteral("¢£¬¯¦¥₩");
// Katakana that take the voiced mark by the next code point, and those that take the semi-voiced
// mark two code points on.
const QString kVoicedPlusOne = QStringLiteral("カキクケコサシスセソタチツテトハヒフヘホ");
const QString kSemiVoicedPlusTwo = QStringLiteral("ハヒフヘホ");

constexpr char16_t kHalfVoiced = 0xFF9E;
constexpr char16_t kHalfSemiVoiced = 0xFF9F;
constexpr char16_t kCombiningVoiced = 0x3099;
constexpr char16_t kCombiningSemiVoiced = 0x309A;

// Regular expressions span CR LF and lone CR line ends as well as LF ones.
const QString kLineEnds = QStringLiteral("(*ANYCRLF)");

char16_t fold_unit(char16_t c)
{
    // Each rule maps one unit to one unit, so lengths do not change here. Full-width Ａ, 0xFF21,
    // minus 0xFEE0 gives 0x41, plain A; hiragana あ, 0x3042, plus 0x60 gives katakana ア, 0x30A2.
    if (c >= 0xFF01 && c <= 0xFF5E)
        return char16_t(c - 0xFEE0);
    if (c == 0x3000)
        return u' ';
    if (c >= 0xFF61 && c <= 0xFF9F)
        return kHalfWidthKana.at(c - 0xFF61).unicode();
    if (c >= 0xFFE0 && c <= 0xFFE6)
        return kFullWidthSigns.at(c - 0xFFE0).unicode();
    if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E)
        return char16_t(c + 0x60);
    return c;
}

// The katakana `base` carrying the mark `mark`, or 0 when there is no such character.
char16_t compose(char16_t base, char16_t mark)
{
    // `mark` is the unit as it stands in the text, before folding, while `base` is already folded.
    // ハ at 0x30CF gives バ at 0x30D0 with the voiced mark and パ at 0x30D1 with the semi-voiced one.
    const bool voiced = mark == kHalfVoiced || mark == kCombiningVoiced;
    const bool semi_voiced = mark == kHalfSemiVoiced || mark == kCombiningSemiVoiced;
    if (voiced) {
        if (kVoicedPlusOne.contains(QChar(base)))
            return char16_t(base + 1);
        switch (base) {
        case u'ウ': return u'ヴ';
        case u'ワ': return u'ヷ';
        case u'ヰ': return u'ヸ';
        case u'ヱ': return u'ヹ';
        case u'ヲ': return u'ヺ';
        case u'ヽ': return u'ヾ';
        default: return 0;
        }
    }
    if (semi_voiced && kSemiVoicedPlusTwo.contains(QChar(base)))
        return char16_t(base + 2);
    return 0;
}

// Folds `in`; `composed`, when given, receives the folded offsets of composed pairs.
QString fold(const QString &in, std::vector<qsizetype> *composed, const std::function<bool()> &cancelled)
{
    // The result is never longer than the input, as each step writes one unit and reads one or
    // two, so the buffer is filled in place and cut to size at the end.
    QString out(in.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    const char16_t *s = reinterpret_cast<const char16_t *>(in.constData());
    const qsizetype n = in.size();
    qsizetype w = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Asked only at multiples of 65536 to keep the loop fast. A cancelled fold returns just
        // the part done so far.
        if (cancelled && (i & 0xFFFF) == 0 && cancelled())
            break;
        const char16_t c = fold_unit(s[i]);
        if (i + 1 < n && c >= 0x30A1 && c <= 0x30FE) {
            // "ｶﾞｷ" becomes "ガキ" and records offset 0. If the pair has no joint form, the base is
            // written alone and the mark gets its own turn. The recorded offsets ascend because
            // `w` only grows, and the offset mapping searches them by bisection.
            if (const char16_t both = compose(c, s[i + 1])) {
                if (composed)
                    composed->push_back(w);
                o[w++] = both;
                ++i;
                continue;
            }
        }
        o[w++] = c;
    }
    out.truncate(w);
    return out;
}

bool is_ascii_punctuation(char16_t c)
{
    // The space is left out because a full-width space folds to a plain one, which needs no escape
    // in a pattern.
    return c < 0x80 && !QChar::isLetterOrNumber(c) && c != u' ';
}

// A typed pattern in folded form. A full-width character that folds to ASCII punctuation stays a
// literal ("（" must not open a group).
QString fold_pattern(const QString &pattern)
{
    const QString folded = fold(pattern, nullptr, {});
    QString out;
    out.reserve(folded.size() + 8);
    qsizetype i = 0;
    // `k` walks the folded pattern and `i` the typed one. For "（ｶﾞ" the bracket comes out as "\(",
    // then ガ differs from the folded ｶ, カ, so `i` skips the mark as well and both stay aligned.
    for (qsizetype k = 0; k < folded.size(); ++k, ++i) {
        const char16_t original = pattern.at(i).unicode();
        const char16_t c = folded.at(k).unicode();
        if (original != c && is_ascii_punctuation(c))
            out += QLatin1Char('\\');
        out += QChar(c);
        // A composed pair took two characters of the pattern.
        if (c != fold_unit(original))
            ++i;
    }
    return out;
}

QString expand_replacement(const QString &replacement, const std::function<QString(int)> &capture)
{
    QString out;
    out.reserve(replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        if (c != QLatin1Char('\\') || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        // A group number is a single digit: "\12" inserts group 1 followed by the character 2. A
        // backslash at the very end has nothing to escape and is kept.
        const QChar next = replacement.at(i + 1);
        if (next >= QLatin1Char('0') && next <= QLatin1Char('9'))
            out += capture(next.unicode() - u'0');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QStringView(replacement).mid(i, 2);  // kept as typed
        ++i;
    }
    return out;
}

QString capture_in_original(const SearchSubject &subject, const QRegularExpressionMatch &m, int group)
{
    // A group that took no part in the match yields an empty string. The others are cut from the
    // original text, so what is inserted keeps its typed width and script.
    if (group > m.lastCapturedIndex() || m.capturedStart(group) < 0)
        return QString();
    const qsizetype from = subject.to_original(m.capturedStart(group));
    const qsizetype to = subject.to_original(m.capturedEnd(group));
    return subject.original().mid(from, to - from);
}

} // namespace

QString fold_japanese(const QString &text)
{
    return fold(text, nullptr, {});
}

SearchSubject::SearchSubject(const QString &text, bool japanese_folding, const std::function<bool()> &cancelled)
    : original_(text), folded_(japanese_folding)
{
    // Without folding composed_ stays empty, and both offset mappings then change nothing.
    if (folded_)
        folded_text_ = fold(text, &composed_, cancelled);
}

qsizetype SearchSubject::to_original(qsizetype searched_offset) const
{
    // Each pair that starts before the offset took one extra character in the original. For "ｶﾞｷ"
    // folded to "ガキ", offset 1 has one pair before it and maps to 2, so a match on ガ ends after
    // its mark.
    const auto before = std::lower_bound(composed_.begin(), composed_.end(), searched_offset);
    return searched_offset + (before - composed_.begin());
}

qsizetype SearchSubject::to_searched(qsizetype original_offset) const
{
    // Composed pair j starts at original offset composed_[j] + j.
    qsizetype lo = 0, hi = qsizetype(composed_.size());
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        // Counts the pairs that end at or before the offset, pair j ending at composed_[j] + j +
        // 2. In "ｶﾞｷ" offset 2 has passed one pair and gives 1; offset 1, inside the pair, also
        // gives 1, the character after it.
        if (composed_[mid] + mid + 2 <= original_offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::min(original_offset - lo, searched().size());
}

TextSearch::TextSearch(const QString &term, FindOptions options) : term_(term), options_(options)
{
    // An empty term leaves both the expression and the error message empty.
    if (term_.isEmpty())
        return;
    QString pattern;
    if (options_.regular_expression)
        pattern = options_.japanese_folding ? fold_pattern(term_) : term_;
    else
        pattern = QRegularExpression::escape(options_.japanese_folding ? fold_japanese(term_) : term_);
    // The inner group keeps an alternation such as a|b together between the two conditions. They
    // only forbid a word character on the outside, so "C++" before a space still counts as a whole
    // word, which \b would reject.
    if (options_.whole_word)
        pattern = QStringLiteral("(?<!\\w)(?:%1)(?!\\w)").arg(pattern);
    QRegularExpression::PatternOptions flags =
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption;
    if (!options_.match_case)
        flags |= QRegularExpression::CaseInsensitiveOption;
    // The line-end setting is only recognised at the very start of a pattern, so it goes in front
    // after all wrapping is done.
    expression_ = QRegularExpression(kLineEnds + pattern, flags);
    if (!expression_.isValid())
        error_ = QStringLiteral("正規表現の誤り: %1").arg(expression_.errorString());
    else
        expression_.optimize();
}

std::vector<TextMatch> TextSearch::matches(const SearchSubject &subject, qsizetype from, qsizetype to,
                                           const std::function<bool()> &cancelled) const
{
    std::vector<TextMatch> found;
    if (!usable())
        return found;
    const qsizetype end = to < 0 ? subject.original().size() : to;
    // Starting at an offset, rather than cutting the text, lets a look-behind still see the
    // characters before `from`.
    QRegularExpressionMatchIterator it = expression_.globalMatch(subject.searched(), subject.to_searched(from));
    while (it.hasNext()) {
        if (cancelled && (found.size() & 0x3FF) == 0x3FF && cancelled())
            break;
        const QRegularExpressionMatch m = it.next();
        // Expressions such as x* can match nothing at all; such hits have no text to select or
        // highlight and are left out.
        if (m.capturedLength() == 0)
            continue;
        const qsizetype start = subject.to_original(m.capturedStart());
        if (start >= end)
            break;
        const qsizetype stop = subject.to_original(m.capturedEnd());
        // A match crossing the end is refused and ends the scan: with end 10, one from 8 to 12 is
        // dropped, and any later match starts at 12 or beyond.
        if (stop > end)
            break;
        found.push_back({start, stop - start});
    }
    return found;
}

std::optional<TextMatch> TextSearch::match_at(const SearchSubject &subject, qsizetype start) const
{
    if (!usable())
        return std::nullopt;
    const QRegularExpressionMatch m = expression_.match(subject.searched(), subject.to_searched(start),
                                                        QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch() || m.capturedLength() == 0)
        return std::nullopt;
    const qsizetype from = subject.to_original(m.capturedStart());
    // A start inside a composed pair maps to the character after it, so a hit there would begin
    // elsewhere in the original than asked.
    if (from != start)
        return std::nullopt;
    return TextMatch{from, subject.to_original(m.capturedEnd()) - from};
}

QString TextSearch::replacement_for(const SearchSubject &subject, const TextMatch &match,
                                    const QString &replacement) const
{
    if (!options_.regular_expression || !usable())
        return replacement;
    // A TextMatch holds only offsets, so the expression runs again, anchored at its start, to
    // recover the groups. It gets the whole subject, so conditions on the surrounding text hold as
    // they did in the search.
    const QRegularExpressionMatch m = expression_.match(subject.searched(), subject.to_searched(match.start),
                                                        QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
    return expand_replacement(replacement, [&](int group) { return capture_in_original(subject, m, group); });
}

std::vector<PlannedReplacement> plan_replace_all(const SearchSubject &subject, const TextSearch &search,
                                                 const QString &replacement, qsizetype from, qsizetype to)
{
    std::vector<PlannedReplacement> plan;
    const std::vector<TextMatch> found = search.matches(subject, from, to);
    plan.reserve(found.size());
    // Without a backslash the replacement can name no group, which spares a second match for every
    // hit.
    const bool literal = !search.options().regular_expression || !replacement.contains(QLatin1Char('\\'));
    for (const TextMatch &m : found)
        plan.push_back({m, literal ? replacement : search.replacement_for(subject, m, replacement)});
    return plan;
}

QString apply_replacements(const QString &text, const std::vector<PlannedReplacement> &plan)
{
    QString out;
    qsizetype grown = 0;
    for (const PlannedReplacement &r : plan)
        grown += r.text.size() - r.range.length;
    // Shrinking replacements make grown negative; the reserve then falls back to the length of the
    // text.
    out.reserve(text.size() + std::max<qsizetype>(grown, 0));
    qsizetype at = 0;
    // Copies the text between one range and the next, so the plan has to be in ascending order
    // without overlaps.
    for (const PlannedReplacement &r : plan) {
        out += QStringView(text).mid(at, r.range.start - at);
        out += r.text;
        at = r.range.end();
    }
    out += QStringView(text).mid(at);
    return out;
}

qsizetype first_match_from(const std::vector<TextMatch> &matches, qsizetype position)
{
    // With starts 5, 20 and 40, position 20 gives 1 and position 41 gives 3, the size, which
    // callers must test before using it as an index.
    const auto it = std::lower_bound(matches.begin(), matches.end(), position,
                                     [](const TextMatch &m, qsizetype p) { return m.start < p; });
    return it - matches.begin();
}
