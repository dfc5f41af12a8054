/*
 * Checks what answer_for concludes from a hand-written list of measured_kind, a set of constraints
 * and a run_size: which kind wins or ties, what it costs against the control, which kinds are left
 * out, and whether an unmeasured kind could still have won. An answer refers to kinds by their
 * index in the list it was given, so the helpers at the top take that same list to turn an answer
 * into one line of text, and the tests compare those lines with expected ones. Further tests cover
 * exit_status and largest_term directly.
 */
#include "companions/crossover/judge/answer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The baseline that prices are counted against. The expected texts never rank or pick it, nor name
// it as unmeasured or starving, even where its figures beat the candidates', as its 8000 reads a
// second in seven_kinds do.
constexpr kind_info no_guard{.name = "no guard", .control = true};
// No retry, copy or size limit is set here, so among the constraint cases only a longest wait
// leaves this kind out.
constexpr kind_info mutex{.name = "mutex", .reads_write_shared = true, .mutex = true};
constexpr kind_info reader_first{.name = "reader-first", .reads_write_shared = true, .reader_first = true};
// The retries flag is what no_retry acts on. With no most_bytes set, this kind stays in the
// ranking at 64 bytes, where one word and rcu drop out.
constexpr kind_info seqlock{.name = "seqlock", .retries = true};
// The limit is the largest size that still fits: this kind is left out at 9 bytes as well as at 16
// and 64.
constexpr kind_info one_word{.name = "one word", .most_bytes = 8};
// Kept at exactly 64 bytes and left out at 65. The starving cases use 65 to remove the one kind
// that keeps its writer, so changing this limit changes their outcome.
constexpr kind_info phase_fair{.name = "phase-fair", .most_bytes = 64};
// Made up at 16 bytes at most, so that one kind is left out by two constraints.
constexpr kind_info rcu{.name = "rcu", .most_bytes = 16, .copies = true};

// Four readers on eight processors: a workload to judge.
constexpr run_size judged{4, 8};

// Marks a value as measured. A default figure{} counts as unknown, and so does a figure left out
// of a measured_kind, which is how the cases say that a rate, wait or share was not obtained.
figure known(double value)
{
    return figure{value, true};
}

// An unknown figure becomes "-", so a missing figure and a measured zero read differently in the
// expected texts.
std::string show(const figure &f)
{
    if (!f.known) {
        return "-";
    }
    std::ostringstream text;
    // Six significant digits with no fixed format drop trailing zeros: 12.5 prints as "12.5" and
    // 50 as "50". The expected strings depend on that.
    text << std::setprecision(6) << f.value;
    return text.str();
}

// Joins the names in the order given, so the comparisons check order as well as membership.
std::string names(const std::vector<std::string> &each)
{
    std::string text;
    for (const std::string &name : each) {
        text += (text.empty() ? "" : ", ") + name;
    }
    // An empty list becomes "-", which keeps every field of the longer texts visible: "wait - |
    // retries seqlock" cannot be mistaken for a missing part.
    return text.empty() ? "-" : text;
}

// Takes indices rather than names, and they must refer to the very list that was passed to
// answer_for, control included. Looked up in a list with entries removed or reordered, they would
// name other kinds.
std::string names(const std::vector<measured_kind> &kinds, const std::vector<std::size_t> &at)
{
    std::vector<std::string> each;
    each.reserve(at.size());
    for (const std::size_t kind : at) {
        // at() throws on an index outside the list, so a bad index in an answer fails the test
        // instead of reading past the end.
        each.emplace_back(kinds.at(kind).info.name);
    }
    return names(each);
}

// What the answer says, by name alone.
std::string said(const std::vector<measured_kind> &kinds, const workload_answer &given)
{
    // Each text ends with the number of picks, so a result with the right outcome but too many or
    // too few picks still fails the comparison: a clear winner must read "of 1", and an answer
    // without a winner "of 0".
    switch (given.result) {
    case answer_outcome::best:
        // The braces make a list holding one index, not a vector of that many zeros, because an
        // initializer list is preferred when the vector is built. at(0) throws if a best answer
        // comes without a pick.
        return "best " + names(kinds, {given.picks.at(0).kind}) + " of " + std::to_string(given.picks.size());
    case answer_outcome::tie: {
        // The picks are named in the order the answer holds them, which the tests on many tied
        // kinds compare with the order of their writers' waits.
        std::vector<std::size_t> picked;
        for (const kind_pick &each : given.picks) {
            picked.push_back(each.kind);
        }
        return "tie " + names(kinds, picked) + " of " + std::to_string(given.picks.size());
    }
    case answer_outcome::no_kind:
        return "no kind left of " + std::to_string(given.picks.size());
    case answer_outcome::too_busy:
        return "too busy of " + std::to_string(given.picks.size());
    case answer_outcome::nothing_to_judge:
        // Leaves the switch for the return below it, so the function ends with a return whatever
        // the value. With no default label, a compiler that warns about unhandled enumerators can
        // point here when an outcome is added.
        break;
    }
    return "nothing to judge of " + std::to_string(given.picks.size());
}

// One pick as "name (reason) lost N% wait p99 / longest share S". A pick without a reason shows
// "(-)". The percent sign is fixed text, so an unknown price reads "lost -%".
std::string show(const std::vector<measured_kind> &kinds, const kind_pick &p)
{
    return names(kinds, {p.kind}) + " (" + (p.reason.has_value() ? term_name(*p.reason) : "-") + ") lost " +
           show(p.cost.lost_percent) + "% wait " + show(p.cost.wait_p99_ns) + " / " + show(p.cost.wait_longest_ns) +
           " share " + show(p.cost.writer_share);
}

// Separates the picks with "; " because the text of a single pick already holds spaces, slashes
// and brackets. No picks at all gives "-".
std::string show_picks(const std::vector<measured_kind> &kinds, const workload_answer &given)
{
    std::string text;
    for (const kind_pick &p : given.picks) {
        if (!text.empty()) {
            text += "; ";
        }
        text += show(kinds, p);
    }
    return text.empty() ? "-" : text;
}

// The four lists already hold names, so they need no list of kinds to look them up in. Kinds left
// out for starving the writer are not part of this text; the starving test checks that list by
// itself.
std::string show_left(const workload_answer &given)
{
    return "wait " + names(given.left.waits_too_long) + " | retries " + names(given.left.retries) + " | copies " +
           names(given.left.copies) + " | fits " + names(given.left.does_not_fit);
}

// The ranking, then each unmeasured kind with what excused it: "(model)" or "(-)".
std::string show_ranks(const std::vector<measured_kind> &kinds, const workload_answer &given)
{
    // Built as a list of its own so that the joining helper puts in the commas and the "-" for
    // none.
    std::vector<std::string> unmeasured;
    for (const unmeasured_kind &each : given.unmeasured) {
        // Only excuse::model is told apart; any other value shows as "(-)", a kind that nothing
        // rules out as a possible winner.
        unmeasured.push_back(names(kinds, {each.kind}) + (each.excused == excuse::model ? " (model)" : " (-)"));
    }
    return names(kinds, given.ranking) + " | unmeasured " + names(unmeasured);
}

// Seven kinds in no order of speed, each figure its own. Ranked by median
// they run one word, seqlock, rcu, phase-fair, mutex; by greatest, phase-fair
// would come before rcu. Reader-first has no unmarked window, but the model
// says it reads at 1000 a second, too slow to win at twice that; no guard's
// writer waits longest of all, though it is never a candidate.
std::vector<measured_kind> seven_kinds()
{
    // The slowest measured kind comes first and the control second, so an answer that merely kept
    // the order of the list would fail. The ranges matter too: one word's least, 6600, lies above
    // the seqlock's greatest, 6300, and the seqlock's least, 5800, above phase-fair's 5700.
    // Whichever of the two leads therefore wins clearly. Widening a range can turn the expected
    // "best" of several tests into a tie.
    return {
        measured_kind{.info = mutex,
                      .median = known(2000),
                      .least = known(1900),
                      .greatest = known(2150),
                      .wait_p99_ns = known(6100),
                      .wait_longest_ns = known(31000),
                      .writer_share = known(0.0625),
                      .terms = {40, 25, 12, 0}},
        measured_kind{.info = no_guard,
                      .median = known(8000),
                      .least = known(7800),
                      .greatest = known(8300),
                      .wait_p99_ns = known(9000),
                      .wait_longest_ns = known(9900),
                      .writer_share = known(0.03125),
                      .terms = {0, 25, 0, 0}},
        measured_kind{.info = seqlock,
                      .median = known(6000),
                      .least = known(5800),
                      .greatest = known(6300),
                      .wait_p99_ns = known(1200),
                      .wait_longest_ns = known(4100),
                      .writer_share = known(0.125),
                      .terms = {3, 25, 45, 0}},
        measured_kind{.info = rcu,
                      .median = known(5000),
                      .least = known(4700),
                      .greatest = known(5100),
                      .wait_p99_ns = known(800),
                      .wait_longest_ns = known(2300),
                      .writer_share = known(0.5),
                      .terms = {2, 25, 1, 60}},
        measured_kind{.info = one_word,
                      .median = known(7000),
                      .least = known(6600),
                      .greatest = known(7100),
                      .wait_p99_ns = known(500),
                      .wait_longest_ns = known(1500),
                      .writer_share = known(0.375),
                      .terms = {5, 20, 9, 0}},
        measured_kind{.info = reader_first, .predicted = known(1000)},
        measured_kind{.info = phase_fair,
                      .median = known(3000),
                      .least = known(2400),
                      .greatest = known(5700),
                      .wait_p99_ns = known(1201),
                      .wait_longest_ns = known(7000),
                      .writer_share = known(0.1875),
                      .terms = {30, 25, 20, 4}},
    };
}

// The answer ------------------------------------------------------------------

TEST(AnswerTest, AClearWinnerIsTheFastestWithItsLargestTermAndItsPriceAgainstTheControl)
{
    // Kept in a variable because the answer's indices are looked up in it afterwards.
    const std::vector<measured_kind> kinds = seven_kinds();
    const workload_answer given = answer_for(kinds, constraints{}, judged);
    EXPECT_EQ("best one word of 1", said(kinds, given));
    // 7000 reads a second against no guard's 8000.
    EXPECT_EQ("one word (hold) lost 12.5% wait 500 / 1500 share 0.375", show_picks(kinds, given));
    // Reader-first is excused by its prediction: twice 1000 is 2000, well below one word's least
    // of 6600.
    EXPECT_EQ("one word, seqlock, rcu, phase-fair, mutex | unmeasured reader-first (model)", show_ranks(kinds, given));
    EXPECT_EQ("wait - | retries - | copies - | fits -", show_left(given));
}

// The second's greatest against the first's least of 900.
struct tie_case {
    const char *what;
    // The only figure that varies between the cases. It is the upper end of the seqlock's range,
    // and it alone decides between a tie and a clear win.
    double second_greatest;
    const char *said;
    const char *picks;
};

// GoogleTest finds this overload through the namespace of the type and prints its text beside a
// failing case. Without it the raw bytes of the struct could be shown, so it has to stay in the
// same namespace as the struct.
void PrintTo(const tie_case &c, std::ostream *os)
{
    *os << c.what;
}

// Empty, because TEST_P only needs a fixture type that carries the parameter; the body below runs
// once for each case.
class AnswerTieTest : public ::testing::TestWithParam<tie_case> {};

TEST_P(AnswerTieTest, TiesTheTwoFastestWhereTheirRangesShareAValue)
{
    // The kinds run from slowest to fastest after the control. The mutex's range ends at 600, far
    // below one word's least of 900, so it never joins the tie. Against the control's 2000, one
    // word at 1000 loses 50% and the seqlock at 800 loses 60%.
    const std::vector<measured_kind> kinds = {
        measured_kind{.info = no_guard, .median = known(2000), .least = known(1900), .greatest = known(2100)},
        measured_kind{.info = mutex,
                      .median = known(500),
                      .least = known(400),
                      .greatest = known(600),
                      .wait_p99_ns = known(5),
                      .wait_longest_ns = known(6),
                      .writer_share = known(0.125),
                      .terms = {7, 3, 2, 1}},
        measured_kind{.info = seqlock,
                      .median = known(800),
                      .least = known(700),
                      .greatest = known(GetParam().second_greatest),
                      .wait_p99_ns = known(3),
                      .wait_longest_ns = known(4),
                      .writer_share = known(0.25),
                      .terms = {1, 2, 3, 9}},
        measured_kind{.info = one_word,
                      .median = known(1000),
                      .least = known(900),
                      .greatest = known(1100),
                      .wait_p99_ns = known(1),
                      .wait_longest_ns = known(2),
                      .writer_share = known(0.5),
                      .terms = {8, 1, 2, 3}},
    };
    const workload_answer given = answer_for(kinds, constraints{}, judged);
    // These two vary with the case, while the ranking checked after them is the same for all
    // three: it goes by median, and a tie does not change it.
    EXPECT_EQ(GetParam().said, said(kinds, given));
    EXPECT_EQ(GetParam().picks, show_picks(kinds, given));
    EXPECT_EQ("one word, seqlock, mutex | unmeasured -", show_ranks(kinds, given));
}

// The first name is a prefix for the test names and the second has to match the fixture. By
// default the cases are numbered by position, so inserting one in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(AnswerTieTest, AnswerTieTest,
                         ::testing::Values(tie_case{"overlapping by one read a second", 901,
                                                    "tie one word, seqlock of 2",
                                                    "one word (steps) lost 50% wait 1 / 2 share 0.5; "
                                                    "seqlock (copy) lost 60% wait 3 / 4 share 0.25"},
                                           // A value both ranges hold: one repetition of each may have read as fast.
                                           tie_case{"only touching", 900, "tie one word, seqlock of 2",
                                                    "one word (steps) lost 50% wait 1 / 2 share 0.5; "
                                                    "seqlock (copy) lost 60% wait 3 / 4 share 0.25"},
                                           tie_case{"stopping one short", 899, "best one word of 1",
                                                    "one word (steps) lost 50% wait 1 / 2 share 0.5"}));

// Five kinds left in, by median 1000, 900, 800, 700 and 500. The fastest
// spans 850 to 1100: 900's range overlaps it, 800's only touches it at 850,
// 700's reaches 849, one short; the 500 kind's range spans 600 to 1200,
// overlapping it though slower than the two it overlaps less. Each case
// gives the five writers' 99th-percentile waits in that order.
struct many_tied_case {
    const char *what;
    // Must hold five figures, one for each row of ranges in the test body, because they are read
    // there with an unchecked index.
    std::vector<figure> waits;
    const char *said;
};

void PrintTo(const many_tied_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnswerManyTiedTest : public ::testing::TestWithParam<many_tied_case> {};

TEST_P(AnswerManyTiedTest, NamesEveryKindOverlappingTheFastestWhoseWriterWaitsLeastFirst)
{
    const std::vector<figure> &waits = GetParam().waits;
    // The control's wait of 1 is as short as the shortest given to any candidate. If it were
    // treated as a candidate it would lead the tie in several cases.
    std::vector<measured_kind> kinds = {measured_kind{.info = no_guard,
                                                      .median = known(2000),
                                                      .least = known(1900),
                                                      .greatest = known(2100),
                                                      .wait_p99_ns = known(1)}};
    // Each row is median, least, greatest, in the order the loop below reads them.
    const std::vector<std::array<double, 3>> ranges = {
        {1000, 850, 1100}, {900, 880, 950}, {800, 700, 850}, {700, 600, 849}, {500, 600, 1200}};
    // String literals live as long as the program, so the names stay valid however kind_info keeps
    // them.
    const std::vector<const char *> names_of = {"a", "b", "c", "d", "e"};
    for (std::size_t at = 0; at < ranges.size(); ++at) {
        // The rows are added after the control, so row 0 has index 1 in the list. The name carries
        // no flags or size limit, which leaves range and wait as the only differences between
        // these kinds.
        kinds.push_back(measured_kind{.info = kind_info{.name = names_of[at]},
                                      .median = known(ranges[at][0]),
                                      .least = known(ranges[at][1]),
                                      .greatest = known(ranges[at][2]),
                                      .wait_p99_ns = waits[at]});
    }
    const workload_answer given = answer_for(kinds, constraints{}, judged);
    EXPECT_EQ(GetParam().said, said(kinds, given));
    // The ranking stays by median in every case; only the order of the tied picks follows the
    // waits. It also holds d, which is ranked although it is not tied.
    EXPECT_EQ("a, b, c, d, e | unmeasured -", show_ranks(kinds, given));
}

// In the first case d waits least of all, 1, yet is missing from the tie: the overlap with the
// fastest decides who is in, and only then do the waits put e (20), c (30), b (40) and a (50) in
// order. In the last case a's wait is unknown, and it comes after the kinds whose waits are known
// although it is the fastest.
INSTANTIATE_TEST_SUITE_P(
    AnswerManyTiedTest, AnswerManyTiedTest,
    ::testing::Values(
        many_tied_case{"the slowest tied waits least",
                       {known(50), known(40), known(30), known(1), known(20)},
                       "tie e, c, b, a of 4"},
        many_tied_case{
            "the fastest waits least", {known(10), known(40), known(30), known(1), known(20)}, "tie a, e, c, b of 4"},
        // Equal waits keep the faster first.
        many_tied_case{"equal waits", {known(7), known(7), known(7), known(7), known(7)}, "tie a, b, c, e of 4"},
        // Without writes no writer waits: by speed alone.
        many_tied_case{"no writes", {figure{}, figure{}, figure{}, figure{}, figure{}}, "tie a, b, c, e of 4"},
        many_tied_case{
            "one wait unknown", {figure{}, known(40), known(30), known(1), known(20)}, "tie e, c, b, a of 4"}));

// Three kinds beside the control: reader-first fastest, 90 % of its writes
// not made; the seqlock next, its writer waiting a whole window; phase-fair
// slowest, keeping the writer. The control keeps it too unless a case says.
struct starve_case {
    const char *what;
    constraints asked;
    // Goes into the control's own starves flag, and the answer must report it separately, never by
    // listing the control among the starving kinds.
    bool control_starves;
    const char *said;
    // Independent of what was asked: the kinds are named here even when starving is allowed and
    // none is left out for it.
    const char *starving; // the kinds the answer names as starving
    const char *left;     // those left out for it
    bool nothing_could;   // the answer says no guard could keep the rate
};

void PrintTo(const starve_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnswerStarveTest : public ::testing::TestWithParam<starve_case> {};

TEST_P(AnswerStarveTest, LeavesOutAKindThatStarvesTheWriterUnlessAllowed)
{
    const starve_case &c = GetParam();
    // The two starving kinds differ in how they starve: reader-first has a shortfall of 0.9, the
    // seqlock none at all but a very long wait. Phase-fair has a small shortfall of 0.005 without
    // the flag, so a little missed writing does not by itself count as starving here. No two
    // ranges overlap, so ties play no part.
    const std::vector<measured_kind> kinds = {
        measured_kind{.info = no_guard,
                      .median = known(9000),
                      .least = known(9000),
                      .greatest = known(9000),
                      .starves = c.control_starves},
        measured_kind{.info = reader_first,
                      .median = known(3000),
                      .least = known(2900),
                      .greatest = known(3100),
                      .wait_p99_ns = known(2e7),
                      .shortfall = known(0.9),
                      .starves = true},
        measured_kind{.info = seqlock,
                      .median = known(2000),
                      .least = known(1900),
                      .greatest = known(2100),
                      .wait_p99_ns = known(2e7),
                      .shortfall = known(0),
                      .starves = true},
        measured_kind{.info = phase_fair,
                      .median = known(1000),
                      .least = known(900),
                      .greatest = known(1100),
                      .wait_p99_ns = known(300),
                      .shortfall = known(0.005)},
    };
    const workload_answer given = answer_for(kinds, c.asked, judged);
    EXPECT_EQ(c.said, said(kinds, given));
    // starving holds indices, which need the list of kinds, while left.starves on the next line
    // holds names already.
    EXPECT_EQ(c.starving, names(kinds, given.starving));
    EXPECT_EQ(c.left, names(given.left.starves));
    EXPECT_EQ(c.nothing_could, given.control_starves);
}

// Once starving is allowed, reader-first wins alone: its least of 2900 lies above the seqlock's
// greatest of 2100. Otherwise phase-fair is the only one left, until 65 bytes exceeds its limit of
// 64 and nothing remains. The control's starving changes only the flag on the answer: compare the
// third case with the fourth, and the second with the fifth.
INSTANTIATE_TEST_SUITE_P(
    AnswerStarveTest, AnswerStarveTest,
    ::testing::Values(
        starve_case{
            "not allowed", {}, false, "best phase-fair of 1", "reader-first, seqlock", "reader-first, seqlock", false},
        starve_case{
            "allowed", {.starving_ok = true}, false, "best reader-first of 1", "reader-first, seqlock", "-", false},
        // Not allowed, and every kind left out by it or another: none, status 1.
        starve_case{"the rest left out",
                    {.bytes = 65},
                    false,
                    "no kind left of 0",
                    "reader-first, seqlock",
                    "reader-first, seqlock",
                    false},
        // The control's own writer starves: no guard could keep the rate.
        starve_case{"the control starves",
                    {.bytes = 65},
                    true,
                    "no kind left of 0",
                    "reader-first, seqlock",
                    "reader-first, seqlock",
                    true},
        starve_case{"the control starves, allowed",
                    {.starving_ok = true},
                    true,
                    "best reader-first of 1",
                    "reader-first, seqlock",
                    "-",
                    true}));

// What a --max-wait is judged on, and whether the control's writer meets it.
struct judged_wait_case {
    const char *what;
    // No value means that no wait was asked for, and then neither a count of writes nor a verdict
    // on the control is expected.
    std::optional<double> most_wait_ns;
    // Set to 500, 501 and unknown against a limit of 500, to find which side of the limit the
    // control falls on.
    figure control_p99;
    const char *fewest; // the fewest writes a wait was judged on, "-" for none
    bool control_too_long;
};

void PrintTo(const judged_wait_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnswerJudgedWaitTest : public ::testing::TestWithParam<judged_wait_case> {};

TEST_P(AnswerJudgedWaitTest, SaysHowFewWritesAMaxWaitRestsOnAndWhetherNoGuardCouldMeetIt)
{
    const judged_wait_case &c = GetParam();
    // The control rests on the fewest, 5, but is never judged; the mutex's
    // wait is unknown, so never judged either.
    const std::vector<measured_kind> kinds = {
        measured_kind{.info = no_guard, .median = known(9000), .wait_p99_ns = c.control_p99, .wait_writes = 5},
        measured_kind{.info = seqlock, .median = known(3000), .wait_p99_ns = known(400), .wait_writes = 2000},
        measured_kind{.info = phase_fair, .median = known(2000), .wait_p99_ns = known(600), .wait_writes = 60},
        measured_kind{.info = mutex, .median = known(1000), .wait_writes = 1},
    };
    const workload_answer given = answer_for(kinds, {.most_wait_ns = c.most_wait_ns}, judged);
    // The count is optional, and "-" stands for its absence, so that no judged wait differs from a
    // wait judged on 0 writes.
    EXPECT_EQ(c.fewest, given.fewest_judged_waits.has_value() ? std::to_string(*given.fewest_judged_waits) : "-");
    EXPECT_EQ(c.control_too_long, given.control_waits_too_long);
}

// The expected 60 belongs to phase-fair, whose wait of 600 breaks the limit of 500: a kind left
// out for its wait still counts as judged. A control wait of exactly 500 meets the limit and 501
// misses it. An unknown one is not reported as too long.
INSTANTIATE_TEST_SUITE_P(
    AnswerJudgedWaitTest, AnswerJudgedWaitTest,
    ::testing::Values(judged_wait_case{"no --max-wait", std::nullopt, known(900), "-", false},
                      judged_wait_case{"a --max-wait the control meets", 500, known(500), "60", false},
                      judged_wait_case{"a --max-wait the control misses", 500, known(501), "60", true},
                      judged_wait_case{"the control's wait unknown", 500, figure{}, "60", false}));

// Constraints -----------------------------------------------------------------

struct constraint_case {
    const char *what;
    constraints asked;
    // Written as show_left gives it, with all four lists present, so each case also checks that
    // the other constraints left nothing out.
    const char *left;
    const char *ranks;
    const char *said;
};

void PrintTo(const constraint_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnswerConstraintTest : public ::testing::TestWithParam<constraint_case> {};

TEST_P(AnswerConstraintTest, ListsTheKindsEachConstraintLeavesOutAndRanksTheRest)
{
    // All cases share this list, so a difference between their results comes from the constraints
    // alone.
    const std::vector<measured_kind> kinds = seven_kinds();
    const workload_answer given = answer_for(kinds, GetParam().asked, judged);
    EXPECT_EQ(GetParam().left, show_left(given));
    EXPECT_EQ(GetParam().ranks, show_ranks(kinds, given));
    EXPECT_EQ(GetParam().said, said(kinds, given));
}

// A kind is listed under each constraint that rules it out, not just the first: with no copies of
// 64 bytes, rcu is under both copies and fits. Within a list the order is that of the input, so
// rcu comes before one word. When everything is asked at once no measured kind remains for
// reader-first's prediction to be compared with, so it loses its "(model)" and the outcome is too
// busy, not no kind left.
INSTANTIATE_TEST_SUITE_P(
    AnswerConstraintTest, AnswerConstraintTest,
    ::testing::Values(constraint_case{"nothing asked",
                                      {},
                                      "wait - | retries - | copies - | fits -",
                                      "one word, seqlock, rcu, phase-fair, mutex | unmeasured reader-first (model)",
                                      "best one word of 1"},
                      // The seqlock's 1200 exactly is allowed; no guard's 9000 is no candidate's, and
                      // reader-first's, unknown, is no wait.
                      constraint_case{"a longest wait",
                                      {.most_wait_ns = 1200},
                                      "wait mutex, phase-fair | retries - | copies - | fits -",
                                      "one word, seqlock, rcu | unmeasured reader-first (model)",
                                      "best one word of 1"},
                      constraint_case{"no retries",
                                      {.no_retry = true},
                                      "wait - | retries seqlock | copies - | fits -",
                                      "one word, rcu, phase-fair, mutex | unmeasured reader-first (model)",
                                      "best one word of 1"},
                      constraint_case{"no copies",
                                      {.no_copy = true},
                                      "wait - | retries - | copies rcu | fits -",
                                      "one word, seqlock, phase-fair, mutex | unmeasured reader-first (model)",
                                      "best one word of 1"},
                      // rcu's 16 bytes exactly fit.
                      constraint_case{"16 bytes",
                                      {.bytes = 16},
                                      "wait - | retries - | copies - | fits one word",
                                      "seqlock, rcu, phase-fair, mutex | unmeasured reader-first (model)",
                                      "best seqlock of 1"},
                      constraint_case{"no copies of 64 bytes",
                                      {.no_copy = true, .bytes = 64},
                                      "wait - | retries - | copies rcu | fits rcu, one word",
                                      "seqlock, phase-fair, mutex | unmeasured reader-first (model)",
                                      "best seqlock of 1"},
                      constraint_case{"everything",
                                      {.most_wait_ns = 1200, .no_retry = true, .no_copy = true, .bytes = 64},
                                      "wait mutex, phase-fair | retries seqlock | copies rcu | fits rcu, one word",
                                      "- | unmeasured reader-first (-)",
                                      "too busy of 0"}));

// The fastest is one word, big-reader's range overlapping its own; each case
// leaves one word out by one constraint, and the answer is big-reader alone,
// its range clear of the mutex's.
struct fastest_case {
    const char *what;
    // Varies so that each case gives the kind only the property its constraint acts on. The name
    // stays the same, since the expected texts use it.
    kind_info fastest;
    constraints asked;
    const char *left;
};

void PrintTo(const fastest_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnswerFastestLeftOutTest : public ::testing::TestWithParam<fastest_case> {};

TEST_P(AnswerFastestLeftOutTest, AnswersTheNextFastest)
{
    // Were the first kind still compared after being left out, big-reader's greatest of 2950 would
    // reach its least of 2900 and give a tie. On its own, big-reader's least of 1950 is clear of
    // the mutex's 1100, and 2000 against the control's 4000 is the 50% lost.
    const std::vector<measured_kind> kinds = {
        measured_kind{.info = GetParam().fastest,
                      .median = known(3000),
                      .least = known(2900),
                      .greatest = known(3100),
                      .wait_p99_ns = known(5000),
                      .wait_longest_ns = known(6000),
                      .writer_share = known(0.5),
                      .terms = {9, 1, 1, 1}},
        measured_kind{.info = no_guard, .median = known(4000), .least = known(3900), .greatest = known(4100)},
        measured_kind{.info = mutex,
                      .median = known(1000),
                      .least = known(900),
                      .greatest = known(1100),
                      .wait_p99_ns = known(700),
                      .wait_longest_ns = known(800),
                      .writer_share = known(0.125),
                      .terms = {9, 1, 1, 1}},
        measured_kind{.info = kind_info{.name = "big-reader"},
                      .median = known(2000),
                      .least = known(1950),
                      .greatest = known(2950),
                      .wait_p99_ns = known(300),
                      .wait_longest_ns = known(400),
                      .writer_share = known(0.25),
                      .terms = {1, 1, 9, 1}},
    };
    const workload_answer given = answer_for(kinds, GetParam().asked, judged);
    EXPECT_EQ("best big-reader of 1", said(kinds, given));
    EXPECT_EQ("big-reader (writer) lost 50% wait 300 / 400 share 0.25", show_picks(kinds, given));
    EXPECT_EQ("big-reader, mutex | unmeasured -", show_ranks(kinds, given));
    EXPECT_EQ(GetParam().left, show_left(given));
}

// Each limit sits just past what the kind can meet: a wait of 5000 against 4999 allowed, and 8
// bytes at most against 9 asked. The other two kinds wait 300 and 700 and set no flags or limits
// that these constraints act on.
INSTANTIATE_TEST_SUITE_P(AnswerFastestLeftOutTest, AnswerFastestLeftOutTest,
                         ::testing::Values(fastest_case{"its wait",
                                                        {.name = "one word"},
                                                        {.most_wait_ns = 4999},
                                                        "wait one word | retries - | copies - | fits -"},
                                           fastest_case{"its retries",
                                                        {.name = "one word", .retries = true},
                                                        {.no_retry = true},
                                                        "wait - | retries one word | copies - | fits -"},
                                           fastest_case{"its copies",
                                                        {.name = "one word", .copies = true},
                                                        {.no_copy = true},
                                                        "wait - | retries - | copies one word | fits -"},
                                           fastest_case{"its size",
                                                        {.name = "one word", .most_bytes = 8},
                                                        {.bytes = 9},
                                                        "wait - | retries - | copies - | fits one word"}));

// No kind left, and nothing to judge -----------------------------------------------

struct no_kind_case {
    const char *what;
    // May be empty, or hold nothing but the control; both must give an answer rather than fail.
    std::vector<measured_kind> kinds;
    const char *ranks;
};

void PrintTo(const no_kind_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnswerNoKindTest : public ::testing::TestWithParam<no_kind_case> {};

TEST_P(AnswerNoKindTest, SaysSoAndPicksNone)
{
    // The same constraint serves all the cases, and it matters only in those that include a
    // seqlock.
    const workload_answer given = answer_for(GetParam().kinds, {.no_retry = true}, judged);
    EXPECT_EQ("no kind left of 0", said(GetParam().kinds, given));
    EXPECT_EQ(GetParam().ranks, show_ranks(GetParam().kinds, given));
}

// In the last case the seqlock is both unmeasured and ruled out by no_retry. The constraint
// settles it without a measurement, so it is not listed as unmeasured and the outcome is no kind
// left. Had it counted as unmeasured, the answer would be too busy, which suggests that running
// again might help.
INSTANTIATE_TEST_SUITE_P(AnswerNoKindTest, AnswerNoKindTest,
                         ::testing::Values(no_kind_case{"none measured", {}, "- | unmeasured -"},
                                           no_kind_case{"the control alone",
                                                        {measured_kind{.info = no_guard, .median = known(4000)}},
                                                        "- | unmeasured -"},
                                           no_kind_case{"every kind left out",
                                                        {measured_kind{.info = no_guard, .median = known(4000)},
                                                         measured_kind{.info = seqlock, .median = known(3000)}},
                                                        "- | unmeasured -"},
                                           no_kind_case{"every kind left out, one of them unmeasured",
                                                        {measured_kind{.info = no_guard, .median = known(4000)},
                                                         measured_kind{.info = seqlock}},
                                                        "- | unmeasured -"}));

// Unmeasured kinds ----------------------------------------------------------------

// The seqlock measured at 2800 to 3100 reads a second; the mutex with no
// unmarked window, its prediction as given. A marked window only
// understates a rate, so only the model, at twice its prediction below the
// seqlock's least, can say the mutex could not have won.
struct unmeasured_case {
    const char *what;
    figure predicted; // the mutex's
    // Says whether the model covers the mutex at all. When false, even a prediction of 10 excuses
    // nothing.
    bool modelled;
    bool seqlock_measured;
    const char *said;
    const char *ranks;
};

void PrintTo(const unmeasured_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnswerUnmeasuredTest : public ::testing::TestWithParam<unmeasured_case> {};

TEST_P(AnswerUnmeasuredTest, AnswersOnlyWhereTheModelSaysNoUnmeasuredKindCouldHaveWon)
{
    const unmeasured_case &c = GetParam();
    // Starts with a prediction and no measurement, so that without the block below the seqlock is
    // itself an unmeasured kind.
    measured_kind seqlocks{.info = seqlock, .predicted = known(3000)};
    if (c.seqlock_measured) {
        seqlocks.median = known(3000);
        // This least is the bar for the mutex: its prediction, doubled, has to stay below it.
        seqlocks.least = known(2800);
        seqlocks.greatest = known(3100);
    }
    // The seqlock is copied into the list, so its figures have to be complete before this point.
    const std::vector<measured_kind> kinds = {
        // The control, unmeasured too, is no candidate: never named.
        measured_kind{.info = no_guard},
        seqlocks,
        measured_kind{.info = mutex, .modelled = c.modelled, .predicted = c.predicted},
    };
    const workload_answer given = answer_for(kinds, {}, judged);
    EXPECT_EQ(c.said, said(kinds, given));
    EXPECT_EQ(c.ranks, show_ranks(kinds, given));
    // With nothing measured there is no least to report, so the figure is checked only in the
    // other cases. Those include the ones that end too busy: best_least is filled in even when no
    // winner is named.
    if (c.seqlock_measured) {
        EXPECT_EQ("2800", show(given.best_least));
    }
}

// Twice 1399 is 2798, below 2800, so the mutex is excused and the seqlock wins. Twice 1400 is
// exactly 2800, which is not below it, and that is enough to withhold the answer. The ranking
// still shows the seqlock then, since it lists what was measured whether or not a winner could be
// named.
INSTANTIATE_TEST_SUITE_P(
    AnswerUnmeasuredTest, AnswerUnmeasuredTest,
    ::testing::Values(
        unmeasured_case{"twice its prediction below the best's least", known(1399), true, true, "best seqlock of 1",
                        "seqlock | unmeasured mutex (model)"},
        unmeasured_case{"twice its prediction at the best's least", known(1400), true, true, "too busy of 0",
                        "seqlock | unmeasured mutex (-)"},
        unmeasured_case{"predicted faster", known(9000), true, true, "too busy of 0", "seqlock | unmeasured mutex (-)"},
        unmeasured_case{"no prediction", figure{}, true, true, "too busy of 0", "seqlock | unmeasured mutex (-)"},
        unmeasured_case{"not modelled", known(10), false, true, "too busy of 0", "seqlock | unmeasured mutex (-)"},
        // No kind measured: nothing to be below, and no answer, not "none".
        unmeasured_case{"nothing measured", known(10), true, false, "too busy of 0",
                        "- | unmeasured seqlock (-), mutex (-)"}));

struct size_case {
    run_size size;
    const char *said;
    const char *left;
};

// There is no text field in this struct, so the case is named by its size, such as "1 on 2".
void PrintTo(const size_case &c, std::ostream *os)
{
    *os << c.size.readers << " on " << c.size.processors;
}

class AnswerSizeTest : public ::testing::TestWithParam<size_case> {};

TEST_P(AnswerSizeTest, HasNothingToJudgeWithOneReaderOnTwoProcessorsOrFewer)
{
    const std::vector<measured_kind> kinds = seven_kinds();
    // Asks for no retries so that the left-out lists have something to show: the seqlock appears
    // there only when the size was worth judging.
    const workload_answer given = answer_for(kinds, {.no_retry = true}, GetParam().size);
    EXPECT_EQ(GetParam().said, said(kinds, given));
    EXPECT_EQ(GetParam().left, show_left(given));
}

// The first two sizes return before any constraint is reported, so their lists are all empty
// although the seqlock retries. One reader needs a third processor before there is anything to
// judge, while two readers need only two.
INSTANTIATE_TEST_SUITE_P(
    AnswerSizeTest, AnswerSizeTest,
    ::testing::Values(size_case{{1, 1}, "nothing to judge of 0", "wait - | retries - | copies - | fits -"},
                      size_case{{1, 2}, "nothing to judge of 0", "wait - | retries - | copies - | fits -"},
                      // A processor for the writer, or a second reader: something to judge.
                      size_case{{1, 3}, "best one word of 1", "wait - | retries seqlock | copies - | fits -"},
                      size_case{{2, 2}, "best one word of 1", "wait - | retries seqlock | copies - | fits -"}));

// Each way a run ends has a status of its own, and each outcome of an
// answer the status of its ending: a busy machine is never the status of
// constraints that leave nothing, nor either that of a failed call.
TEST(AnswerStatusTest, EachEndingHasItsStatus)
{
    // Every pair has the same type, an ending and an int, which is what lets the braces form a
    // list to loop over. An ending added later is not checked until it gets a pair here. The cast
    // prints the enumerator as a number when a check fails.
    for (const auto &[end, status] : {std::pair{answer_ending::done, 0}, std::pair{answer_ending::failed, 1},
                                      std::pair{answer_ending::bad_argument, 2}, std::pair{answer_ending::too_busy, 3},
                                      std::pair{answer_ending::no_kind, 4}, std::pair{answer_ending::broken_kind, 5}}) {
        EXPECT_EQ(status, exit_status(end)) << static_cast<int>(end);
    }
    // The outcomes go through an overload of their own. A tie and nothing to judge both count as
    // success, while no kind left and too busy keep the 4 and 3 of the endings with those names.
    for (const auto &[result, status] :
         {std::pair{answer_outcome::best, 0}, std::pair{answer_outcome::tie, 0},
          std::pair{answer_outcome::nothing_to_judge, 0}, std::pair{answer_outcome::no_kind, 4},
          std::pair{answer_outcome::too_busy, 3}}) {
        EXPECT_EQ(status, exit_status(result)) << static_cast<int>(result);
    }
}

// The price ---------------------------------------------------------------------

struct price_case {
    const char *what;
    // The control is absent from one case and without a median in another, so the price has to
    // cope with both.
    std::vector<measured_kind> kinds; // the seqlock last
    const char *picks;
};

void PrintTo(const price_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnswerPriceTest : public ::testing::TestWithParam<price_case> {};

TEST_P(AnswerPriceTest, LosesAShareOfTheControlsMedianWhereThatIsKnown)
{
    const workload_answer given = answer_for(GetParam().kinds, {}, judged);
    EXPECT_EQ(GetParam().picks, show_picks(GetParam().kinds, given));
}

// A seqlock whose range is a single value, so the price follows from the median alone. Its copy
// term, 4, is the largest of its four. It is defined ahead of the instantiation because the cases
// call it.
measured_kind seqlock_at(double median)
{
    return measured_kind{.info = seqlock,
                         .median = known(median),
                         .least = known(median),
                         .greatest = known(median),
                         .wait_p99_ns = known(300),
                         .wait_longest_ns = known(900),
                         .writer_share = known(0.25),
                         .terms = {1, 2, 3, 4}};
}

// The price is the control's median minus the kind's, as a share of the control's: 3000 against
// 4000 loses 25%, and against 2400 it loses -25%, which is kept negative rather than cut off at
// zero. A control median of 0 would mean dividing by zero, so the price is unknown there, just as
// when the median or the control itself is missing. The pick is made in all these cases; only its
// price goes without a figure.
INSTANTIATE_TEST_SUITE_P(
    AnswerPriceTest, AnswerPriceTest,
    ::testing::Values(price_case{"control known",
                                 {measured_kind{.info = no_guard, .median = known(4000)}, seqlock_at(3000)},
                                 "seqlock (copy) lost 25% wait 300 / 900 share 0.25"},
                      // Noise may have the guard read faster than none.
                      price_case{"faster than the control",
                                 {measured_kind{.info = no_guard, .median = known(2400)}, seqlock_at(3000)},
                                 "seqlock (copy) lost -25% wait 300 / 900 share 0.25"},
                      price_case{"control unknown",
                                 {measured_kind{.info = no_guard}, seqlock_at(3000)},
                                 "seqlock (copy) lost -% wait 300 / 900 share 0.25"},
                      price_case{"control read nothing",
                                 {measured_kind{.info = no_guard, .median = known(0)}, seqlock_at(3000)},
                                 "seqlock (copy) lost -% wait 300 / 900 share 0.25"},
                      price_case{"no control", {seqlock_at(3000)}, "seqlock (copy) lost -% wait 300 / 900 share 0.25"},
                      price_case{
                          "no writes",
                          {measured_kind{.info = no_guard, .median = known(4000)},
                           measured_kind{
                               .info = seqlock, .median = known(1000), .least = known(1000), .greatest = known(1000)}},
                          "seqlock (steps) lost 75% wait - / - share -"}));

// The reason ----------------------------------------------------------------------

struct term_case {
    // Filled by position in the cases: transfer, hold, writer, copy.
    model_terms terms;
    const char *largest;
};

// Prints the four terms in the order the cases give them, so a failure can be matched to its case.
void PrintTo(const term_case &c, std::ostream *os)
{
    *os << c.terms.transfer_ns << " " << c.terms.hold_ns << " " << c.terms.writer_ns << " " << c.terms.copy_ns;
}

class LargestTermTest : public ::testing::TestWithParam<term_case> {};

TEST_P(LargestTermTest, IsTheFirstOfTheLargest)
{
    // Wrapped in std::string so that characters are compared, not the addresses of two strings.
    EXPECT_EQ(std::string(GetParam().largest), term_name(largest_term(GetParam().terms)));
}

// In the row with 2, 3, 3 and 0.5, hold and writer are equally large and hold is expected, being
// the earlier of the two.
INSTANTIATE_TEST_SUITE_P(LargestTermTest, LargestTermTest,
                         ::testing::Values(term_case{{4, 3, 2, 1}, "transfer"}, term_case{{1, 4, 2, 3}, "hold"},
                                           term_case{{1, 2, 4, 3}, "writer"}, term_case{{1, 2, 3, 4}, "copy"},
                                           term_case{{2, 3, 3, 0.5}, "hold"}, term_case{{0, 0, 0, 0}, "transfer"}));

// Where the model had no figure for the answer's kind, its terms say
// nothing, and the answer gives no reason rather than their first.
TEST(AnswerReasonTest, AKindTheModelDidNotPredictHasNoReason)
{
    // Not const, unlike in the other tests: the same list is judged twice, and the modelled flags
    // are all that changes in between.
    std::vector<measured_kind> kinds = seven_kinds();
    const workload_answer modelled = answer_for(kinds, constraints{}, judged);
    // Stops the test here if there is no pick, because the index on the next line is not checked.
    // This first answer shows that the reason is present before the flags change, so its absence
    // later is due to them.
    ASSERT_FALSE(modelled.picks.empty());
    EXPECT_TRUE(modelled.picks[0].reason.has_value());
    // The measured kinds alone: the unmeasured reader-first, unmodelled,
    // could have won, and there would be no answer at all.
    for (measured_kind &kind : kinds) {
        // True only for reader-first, which has no median. Its prediction of 1000, doubled, still
        // lies below one word's least of 6600, so it stays excused and a winner is still named.
        kind.modelled = !kind.median.known;
    }
    const workload_answer unmodelled = answer_for(kinds, constraints{}, judged);
    ASSERT_FALSE(unmodelled.picks.empty());
    EXPECT_EQ(std::nullopt, unmodelled.picks[0].reason);
}

} // namespace
