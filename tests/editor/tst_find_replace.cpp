/*
 * Checks searching, Japanese folding and replacing on plain strings, without a window. In the
 * usual path a term and its options become a TextSearch, the text becomes a SearchSubject that may
 * hold a folded copy, and matches come back as offsets into the original text. Replacing adds two
 * steps: a plan made from those matches, then its application to the same original text. The
 * tables stay short by writing options as letters and matches as start+length.
 */
#include "editor/find_replace.h"

#include <QTest>

namespace {

// "c" match case, "w" whole word, "r" regular expression, "j" Japanese folding.
FindOptions options_from(const QString &flags)
{
    // A letter that is absent leaves its option off, so an empty string asks for a plain search
    // that ignores case.
    FindOptions o;
    o.match_case = flags.contains(QLatin1Char('c'));
    o.whole_word = flags.contains(QLatin1Char('w'));
    o.regular_expression = flags.contains(QLatin1Char('r'));
    o.japanese_folding = flags.contains(QLatin1Char('j'));
    return o;
}

// Matches as "start+length" separated by spaces.
QString describe(const std::vector<TextMatch> &matches)
{
    // No matches give an empty string, which is why an empty expected column means that nothing
    // may be found.
    QStringList parts;
    for (const TextMatch &m : matches)
        parts << QStringLiteral("%1+%2").arg(m.start).arg(m.length);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name plus _data, and a slot
// without such a partner once.
class TestFindReplace : public QObject
{
    Q_OBJECT
private slots:
    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("half-width katakana") << "ｱｲｳｴｵｰ" << "アイウエオー";
        // Six code units become three, so an offset in folded text cannot be used on the original
        // without mapping.
        QTest::newRow("half-width voiced pairs become one") << "ｶﾞﾊﾟｳﾞ" << "ガパヴ";
        QTest::newRow("a lone half-width mark") << "ﾞ" << "゛";
        QTest::newRow("hiragana to katakana") << "ひらがなゝ" << "ヒラガナヽ";
        QTest::newRow("combining voiced mark composes") << QString::fromUtf8("か\u3099は\u309A") << "ガパ";
        // Letter case survives folding; ignoring it is left to the match case option.
        QTest::newRow("full-width ASCII and space") << "ＡＢＣ１２３！　ｘ" << "ABC123! x";
        QTest::newRow("half-width punctuation") << "｢ｶﾅ｣､｡" << "「カナ」、。";
        QTest::newRow("kanji, emoji, Latin unchanged") << "漢字😀éa" << "漢字😀éa";
        // The letter a has no voiced form, so the mark is merely widened, as when it stands alone.
        QTest::newRow("a mark that composes with nothing stays") << "aﾞ" << "a゛";
    }
    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(fold_japanese(text), folded);
    }

    void folded_offsets_map_back()
    {
        // "ｶﾞ" is one folded character standing for two original ones.
        const SearchSubject subject(QStringLiteral("xｶﾞyﾊﾟz"), true);
        QCOMPARE(subject.searched(), QStringLiteral("xガyパz"));
        // Six entries for five folded characters: the end offset needs a mapping too, here 5 to 7,
        // or a match on the last character would have no original end.
        const QList<qsizetype> to_original{0, 1, 3, 4, 6, 7};
        for (qsizetype i = 0; i < to_original.size(); ++i)
            QCOMPARE(subject.to_original(i), to_original.at(i));
        // An offset between a kana and its mark maps after the composed character.
        const QList<qsizetype> to_searched{0, 1, 2, 2, 3, 4, 4, 5};
        // Offsets 2 and 3 both give 2, and 5 and 6 both give 4. The round trip is therefore not
        // exact: 2 goes to 2 and comes back as 3.
        for (qsizetype i = 0; i < to_searched.size(); ++i)
            QCOMPARE(subject.to_searched(i), to_searched.at(i));
    }

    void matches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain ignores case") << "Foo foo FOO" << "foo" << "" << "0+3 4+3 8+3";
        QTest::newRow("match case") << "Foo foo FOO" << "foo" << "c" << "4+3";
        // Read as a pattern, a.b would also match axb at 4.
        QTest::newRow("plain treats regex characters literally") << "a.b axb (a)" << "a.b" << "" << "0+3";
        // The cat in concat has a letter before it, and the underscore in cat_ counts as part of a
        // word, while the full stop does not.
        QTest::newRow("whole word") << "cat concat cat_ cat." << "cat" << "w" << "0+3 16+3";
        // The term starts with a character that is not part of a word. A simple word boundary
        // before # would ask for a letter there, accepting x#tag and refusing the #tag at 0.
        QTest::newRow("whole word around punctuation") << "#tag x#tag #tag #tags" << "#tag" << "w" << "0+4 11+4";
        QTest::newRow("overlapping matches are not counted twice") << "aaaaa" << "aa" << "" << "0+2 2+2";
        QTest::newRow("Japanese") << "日本語のテキスト、日本語" << "日本語" << "" << "0+3 9+3";
        QTest::newRow("kana differ without folding") << "カタカナ" << "かたかな" << "" << "";
        QTest::newRow("kana equal with folding") << "カタカナ と かたかな" << "かたかな" << "j" << "0+4 7+4";
        // The folded text is ガギ!ガギ. Its matches 0+2 and 3+2 cover 0 to 4 and 5 to 7 of the
        // original, hence the lengths 4 and 2.
        QTest::newRow("half-width pairs map to their original length") << "ｶﾞｷﾞ!ガギ" << "ガギ" << "j" << "0+4 5+2";
        QTest::newRow("a folded term finds full-width text") << "ＡＢＣ abc" << "ａｂｃ" << "j" << "0+3 4+3";
        // Folding runs before the case comparison: ＡＢＣ becomes ABC and matches, abc does not.
        QTest::newRow("folding with match case") << "ＡＢＣ abc" << "ABC" << "cj" << "0+3";
        QTest::newRow("decomposed kana with folding") << QString::fromUtf8("か\u3099がガ") << "ガ" << "j" << "0+2 2+1 3+1";
        QTest::newRow("emoji are two code units") << "a😀b😀" << "😀" << "" << "1+2 4+2";
        // Length 2 shows that the dot took both surrogates; a match of 1 would let a replacement
        // cut the emoji in half.
        QTest::newRow("a regex dot takes a whole emoji") << "😀x" << "^." << "r" << "0+2";
        QTest::newRow("combining mark after the term") << QString::fromUtf8("e\u0301e") << "e\u0301" << "" << "0+2";
        QTest::newRow("regex across a line end") << "end\nnext" << "d\\nn" << "r" << "2+3";
        QTest::newRow("regex whitespace spans CRLF") << "end\r\nnext" << "end\\s+next" << "r" << "0+9";
        // The match ends before the CR, so replacing it leaves both characters of the line end in
        // place.
        QTest::newRow("$ before CRLF") << "ab\r\nab\r\n" << "b$" << "r" << "1+1 5+1";
        QTest::newRow("^ after a lone CR") << "a\rb" << "^b" << "r" << "2+1";
        QTest::newRow("dot does not cross a line end") << "a\nb" << "a.b" << "r" << "";
        // The pattern also matches nothing at 0, before the b and at the end; just the runs at 1
        // and 4 are kept.
        QTest::newRow("empty matches are skipped") << "axxbx" << "x*" << "r" << "1+2 4+1";
        QTest::newRow("only empty matches") << "a\nb" << "^" << "r" << "";
        // If folding turned （ into a bare ( in the pattern, it would open a group and the lone a
        // at 8 would match as well.
        QTest::newRow("regex full-width parentheses stay literal when folded") << "(a) （a） a" << "（a）" << "rj" << "0+3 4+3";
        QTest::newRow("regex hiragana class folds too") << "アいう" << "[あ-ん]+" << "rj" << "0+3";
        // In cart neither car nor the shorter ca ends at a word boundary, so backtracking must not
        // rescue a match there.
        QTest::newRow("whole word regex") << "car cart scar" << "car?" << "rw" << "0+3";
        // Kanji count as word characters, so the foo at 0 is not a word of its own.
        QTest::newRow("whole word next to kanji") << "foo日本 foo" << "foo" << "w" << "6+3";
    }
    void matches()
    {
        QFETCH(QString, text);
        QFETCH(QString, term);
        QFETCH(QString, flags);
        QFETCH(QString, expected);
        const TextSearch search(term, options_from(flags));
        // Checked first so that a bad pattern in a row shows its message instead of a puzzling
        // empty result.
        QVERIFY2(search.error().isEmpty(), qPrintable(search.error()));
        // The subject takes its folding from the search's own options, because the term and the
        // text must be in the same form to compare.
        const SearchSubject subject(text, search.options().japanese_folding);
        QCOMPARE(describe(search.matches(subject)), expected);
    }

    void matches_inside_a_range()
    {
        const TextSearch search(QStringLiteral("ab"), {});
        const SearchSubject subject(QStringLiteral("ab ab ab ab"), false);
        // A match that runs past the end of the range is left out.
        QCOMPARE(describe(search.matches(subject, 2, 7)), QStringLiteral("3+2"));
        // The copies of ab start at 0, 3, 6 and 9. Here 6+2 ends exactly at the range end 8 and
        // counts; with the end at 7 above it did not.
        QCOMPARE(describe(search.matches(subject, 3, 8)), QStringLiteral("3+2 6+2"));
    }

    void invalid_expression_reports_why()
    {
        const TextSearch search(QStringLiteral("(unclosed"), options_from(QStringLiteral("r")));
        QVERIFY(!search.usable());
        QVERIFY2(search.error().startsWith(QStringLiteral("正規表現の誤り: ")), qPrintable(search.error()));
        QVERIFY(search.error().size() > QStringLiteral("正規表現の誤り: ").size());
        // The subject contains the term literally, so falling back to a plain search would be
        // noticed here.
        QVERIFY(search.matches(SearchSubject(QStringLiteral("(unclosed"), false)).empty());
        // The same text is a valid plain term.
        QVERIFY(TextSearch(QStringLiteral("(unclosed"), {}).usable());
    }

    void a_cancelled_count_stops_early()
    {
        const QString text = QStringLiteral("a ").repeated(5000);
        const TextSearch search(QStringLiteral("a"), {});
        const SearchSubject subject(text, false);
        QCOMPARE(search.matches(subject).size(), size_t(5000));
        // The callback asks to stop at its first call. How many matches were gathered by then is
        // left open; the count just has to fall short of 5000.
        const size_t partial = search.matches(subject, 0, -1, [] { return true; }).size();
        QVERIFY2(partial < 5000, qPrintable(QString::number(partial)));
    }

    void match_at()
    {
        const TextSearch search(QStringLiteral("b+"), options_from(QStringLiteral("r")));
        const SearchSubject subject(QStringLiteral("abbc"), false);
        QCOMPARE(search.match_at(subject, 1), std::optional<TextMatch>(TextMatch{1, 2}));
        // The match has to start at the given offset. From 0 the search may not run ahead to the b
        // at 1.
        QVERIFY(!search.match_at(subject, 0));
        QVERIFY(!search.match_at(subject, 3));
    }

    void replace_all_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("plain") << "foo Foo foo" << "foo" << "c" << "bar" << "bar Foo bar" << 2;
        // Without a regular expression the replacement is inserted as it stands, here the four
        // characters \1\n.
        QTest::newRow("plain keeps backslashes") << "x" << "x" << "" << "\\1\\n" << "\\1\\n" << 1;
        QTest::newRow("captures reordered") << "2024-01-02" << "(\\d+)-(\\d+)-(\\d+)" << "r" << "\\3/\\2/\\1"
                                            << "02/01/2024" << 1;
        // \0 is the whole match, a doubled backslash gives one, \t gives a tab, and the unknown \q
        // stays as written.
        QTest::newRow("whole match and escapes") << "a b" << "\\w" << "r" << "[\\0]\\\\\\t\\q" << "[a]\\\t\\q [b]\\\t\\q"
                                                 << 2;
        QTest::newRow("lines swapped across a line end") << "one\ntwo\n" << "(\\w+)\\n(\\w+)" << "r" << "\\2\\n\\1"
                                                         << "two\none\n" << 1;
        QTest::newRow("an unset group is empty") << "ab" << "(x)?b" << "r" << "[\\1]" << "a[]" << 1;
        QTest::newRow("CRLF document") << "ab\r\nab\r\n" << "b$" << "r" << "c" << "ac\r\nac\r\n" << 2;
        // The pattern matches the folded text, but group 1 is read from the original: the first
        // match puts back the half-width ｶﾞ, the second the hiragana が.
        QTest::newRow("captures keep their original form when folded") << "ｶﾞｯﾂ がっつ" << "(が)っ" << "rj" << "[\\1]"
                                                                       << "[ｶﾞ]ﾂ [が]つ" << 2;
        QTest::newRow("emoji") << "😀x😀" << "😀" << "" << ":)" << ":)x:)" << 2;
        QTest::newRow("empty matches are left alone") << "ab" << "x*" << "r" << "-" << "ab" << 0;
        // Inserted text is not searched again, otherwise this would not end at two replacements.
        QTest::newRow("replacement containing the term") << "aa" << "a" << "" << "aa" << "aaaa" << 2;
        QTest::newRow("deleting") << "a, b, c" << ",\\s*" << "r" << "" << "abc" << 2;
    }
    void replace_all()
    {
        QFETCH(QString, text);
        QFETCH(QString, term);
        QFETCH(QString, flags);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        QFETCH(int, count);
        const TextSearch search(term, options_from(flags));
        const SearchSubject subject(text, search.options().japanese_folding);
        // The plan is complete before any text changes, so its ranges refer to the original text
        // and apply_replacements must be given that same text.
        const std::vector<PlannedReplacement> plan = plan_replace_all(subject, search, replacement);
        QCOMPARE(int(plan.size()), count);
        QCOMPARE(apply_replacements(text, plan), expected);
        // One replacement alone gives the same text as the plan's entry for it.
        if (!plan.empty())
            QCOMPARE(search.replacement_for(subject, plan.front().range, replacement), plan.front().text);
    }

    void replace_all_inside_a_range()
    {
        const QString text = QStringLiteral("foo foo foo");
        const TextSearch search(QStringLiteral("foo"), {});
        const std::vector<PlannedReplacement> plan =
            plan_replace_all(SearchSubject(text, false), search, QStringLiteral("bar"), 2, 9);
        // The copies of foo cover 0 to 3, 4 to 7 and 8 to 11. The range 2 to 9 cuts the first and
        // the last, leaving the middle one.
        QCOMPARE(plan.size(), size_t(1));
        QCOMPARE(apply_replacements(text, plan), QStringLiteral("foo bar foo"));
    }

    void first_match_from_positions()
    {
        // The result is the index of the first match starting at or after the position: 2 still
        // gives index 0, 3 moves on to 1, and past the last start it is the size of the list, 3,
        // so callers must check before indexing.
        const std::vector<TextMatch> matches{{2, 1}, {5, 2}, {9, 1}};
        QCOMPARE(first_match_from(matches, 0), 0);
        QCOMPARE(first_match_from(matches, 2), 0);
        QCOMPARE(first_match_from(matches, 3), 1);
        QCOMPARE(first_match_from(matches, 9), 2);
        QCOMPARE(first_match_from(matches, 10), 3);
    }
};

// Strings are all these tests need, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestFindReplace)
#include "tst_find_replace.moc"
