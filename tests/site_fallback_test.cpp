// The fetch policy with more than one lookup site, against sites in memory and a clock the test
// holds: a lookup that fails at one site is made at the next, a site whose breaker opens is
// passed over while another serves and taken back once its probe is answered, the run gives up
// only with its last site, and a site whose pages lose their details section is left with the
// lookups it answered that way made again at the next.
#include "run/fetch_policy.h"

#include "canned_site.h"
#include "fake_policy_clock.h"
#include "qt_printers.h"
#include "run/messages.h"

#include <gtest/gtest.h>

#include <QHash>
#include <atomic>
#include <mutex>
#include <thread>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using test::FakePolicyClock;
using Status = LookupOutcome::Status;

FetchedPage Refused() {
  return test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused);
}

// Two sites in memory, "first" and "second", told apart by the host asked. Each answers by
// its own rule from the domain and the number of its request (from 1); every request is kept.
class TwoSites {
 public:
  using Answer = std::function<FetchedPage(const QString& domain, int number)>;

  TwoSites(Answer first, Answer second)
      : answers_{{u"first.test"_s, std::move(first)}, {u"second.test"_s, std::move(second)}} {}

  // `withSecond` false: the first site alone is in force.
  LookupSettings Settings(bool withSecond = true, FetchPolicyOptions options = {}) {
    LookupSettings settings;
    settings.site = Site(u"first"_s);
    if (withSecond) settings.fallbackSites = {Site(u"second"_s)};
    settings.policy = std::move(options);
    settings.clock = clock;
    settings.fetch = [this](const LookupRequest& request, const FetchLimits&) {
      const QString host = QString::fromLatin1(request.hostHeader);
      const QString domain = QString::fromLatin1(request.target.mid(8));
      Answer answer;
      int number = 0;
      {
        const std::lock_guard lock(mutex_);
        requests_[host].append(domain);
        number = static_cast<int>(requests_[host].size());
        answer = answers_.value(host);
      }
      return answer(domain, number);
    };
    return settings;
  }

  QStringList Asked(const QString& site) const {
    const std::lock_guard lock(mutex_);
    return requests_.value(site + u".test"_s);
  }

  std::shared_ptr<FakePolicyClock> clock = std::make_shared<FakePolicyClock>();

 private:
  static LookupSite Site(const QString& name) {
    LookupSite site;
    site.name = name;
    site.endpoint = *ParseLookupBaseUrl(u"http://"_s + name + u".test/search/"_s);
    return site;
  }

  const QHash<QString, Answer> answers_;
  mutable std::mutex mutex_;
  QHash<QString, QStringList> requests_;
};

// What the policy settles, key by key, and what it said changed. The tests key each lookup
// by its number in the list, from 1.
struct Heard {
  FetchPolicy::Events Events() {
    FetchPolicy::Events events;
    events.settled = [this](quint64 key, const LookupOutcome& outcome) {
      const std::lock_guard lock(mutex);
      EXPECT_FALSE(latest.contains(key)) << "settled once";
      latest.insert(key, outcome);
    };
    events.changed = [this] { ++changes; };
    return events;
  }
  // The outcome that stands: the settlement, else the lookup's own.
  LookupOutcome Standing(quint64 key, const LookupOutcome& returned) const {
    const std::lock_guard lock(mutex);
    return latest.value(key, returned);
  }
  mutable std::mutex mutex;
  QHash<quint64, LookupOutcome> latest;
  std::atomic<int> changes{0};
};

QString Domain(int i) {
  return u"d%1.example"_s.arg(i);
}

FetchedPage FiledAt(const QString& site, const QString& domain) {
  return test::FiledPage(site + u"-"_s + domain);
}

TEST(SiteFallbackTest, ALookupThatFailsAtTheFirstSiteIsMadeAtTheNext) {
  const struct {
    const char* name;
    FetchedPage reply;
    int retries;
    int firstTries;
  } rows[] = {
      {"refused", Refused(), 0, 1},
      {"HTTP 404: never tried again there", test::FailedPage(404, u"HTTP 404"_s), 2, 1},
      {"a time-out, after its retries",
       test::FailedPage(0, u"timed out"_s, FetchFailureKind::TimedOut), 2, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TwoSites sites([&row](const QString&, int) { return row.reply; },
                   [](const QString& domain, int) { return FiledAt(u"second"_s, domain); });
    FetchPolicyOptions options;
    options.retries = row.retries;
    Heard heard;
    FetchPolicy policy(sites.Settings(true, options), heard.Events());

    const LookupOutcome outcome = policy.Lookup(u"a.example"_s);

    EXPECT_EQ(outcome.status, Status::Filed);
    EXPECT_EQ(outcome.value, u" second-a.example"_s);
    EXPECT_EQ(outcome.site, u"second"_s) << "the record names the site that answered";
    EXPECT_FALSE(outcome.inDoubt);
    EXPECT_EQ(sites.Asked(u"first"_s).size(), row.firstTries);
    EXPECT_TRUE(heard.latest.isEmpty()) << "the first site's failure is never an outcome";
  }
}

TEST(SiteFallbackTest, AFirstSiteThatNeverAnswersIsLeftAndTheNextAnswersEverything) {
  TwoSites sites([](const QString&, int) { return Refused(); },
                 [](const QString& domain, int) { return FiledAt(u"second"_s, domain); });
  Heard heard;
  FetchPolicy policy(sites.Settings(), heard.Events());

  for (int i = 1; i <= 20; ++i) {
    const LookupOutcome outcome = policy.Lookup(Domain(i), i);
    SCOPED_TRACE(i);
    EXPECT_EQ(outcome.status, Status::Filed);
    EXPECT_EQ(outcome.site, u"second"_s);
    EXPECT_FALSE(outcome.inDoubt);
  }
  // Its breaker opened after five lookups, and a site that never answered is not probed.
  EXPECT_EQ(sites.Asked(u"first"_s).size(), kBreakerLookups);
  EXPECT_EQ(sites.Asked(u"second"_s).size(), 20);
  EXPECT_TRUE(policy.GiveUpReason().isEmpty());
  EXPECT_EQ(policy.Notice().kind, SiteNotice::Kind::None) << "the run is not held up";
  EXPECT_EQ(sites.clock->Elapsed(), 0ms) << "nothing waited";
}

TEST(SiteFallbackTest, ASiteWhoseBreakerOpensIsPassedOverAndTakenBackWhenItsProbeIsAnswered) {
  std::atomic<bool> firstDown{false};
  TwoSites sites([&firstDown](const QString& domain,
                              int) { return firstDown ? Refused() : FiledAt(u"first"_s, domain); },
                 [](const QString& domain, int) { return FiledAt(u"second"_s, domain); });
  FetchPolicy policy(sites.Settings());
  const auto lookup = [&policy](int i) { return policy.Lookup(Domain(i), i); };

  EXPECT_EQ(lookup(1).site, u"first"_s);
  firstDown = true;
  // The outage: each lookup fails at the first and is answered by the second, until the
  // breaker opens; then the first is not asked at all.
  for (int i = 2; i <= 12; ++i) {
    const LookupOutcome outcome = lookup(i);
    EXPECT_EQ(outcome.site, u"second"_s) << i;
    EXPECT_EQ(outcome.status, Status::Filed) << i;
    EXPECT_FALSE(outcome.inDoubt) << i;
  }
  EXPECT_EQ(sites.Asked(u"first"_s).size(), 1 + kBreakerLookups);
  EXPECT_EQ(policy.Notice().kind, SiteNotice::Kind::None) << "the second serves";

  // Its probe is due: the next lookup is the probe, which fails, and the second answers it.
  sites.clock->Advance(kFirstProbeWait);
  EXPECT_EQ(lookup(13).site, u"second"_s);
  EXPECT_EQ(sites.Asked(u"first"_s).size(), 2 + kBreakerLookups);
  EXPECT_EQ(sites.Asked(u"first"_s).last(), Domain(13));
  EXPECT_EQ(lookup(14).site, u"second"_s);
  EXPECT_EQ(sites.Asked(u"first"_s).size(), 2 + kBreakerLookups) << "the next probe waits longer";

  firstDown = false;
  sites.clock->Advance(2 * kFirstProbeWait);
  for (int i = 15; i <= 17; ++i) EXPECT_EQ(lookup(i).site, u"first"_s) << i;
  EXPECT_EQ(sites.Asked(u"second"_s).size(), 13);
  EXPECT_TRUE(policy.GiveUpReason().isEmpty());
}

TEST(SiteFallbackTest, TheRunGivesUpOnlyWhenEverySiteHas) {
  TwoSites sites([](const QString&, int) { return Refused(); },
                 [](const QString&, int) { return Refused(); });
  FetchPolicy policy(sites.Settings());

  for (int i = 1; i <= kBreakerLookups; ++i) {
    const LookupOutcome outcome = policy.Lookup(Domain(i), i);
    EXPECT_EQ(outcome.status, Status::Failed) << i;
    EXPECT_EQ(outcome.site, u"second"_s) << "the failure of the last site asked";
  }
  const LookupOutcome after = policy.Lookup(Domain(6));
  EXPECT_EQ(after.status, Status::Skipped);
  EXPECT_EQ(after.failureReason, kNeverAnsweredReason.toString());
  EXPECT_EQ(policy.GiveUpReason(), kNeverAnsweredReason.toString());
  EXPECT_EQ(sites.Asked(u"first"_s).size(), kBreakerLookups);
  EXPECT_EQ(sites.Asked(u"second"_s).size(), kBreakerLookups);
}

// The first site's pages lose their details section from request `changeAt` on.
TwoSites ChangingFirst(int changeAt) {
  return TwoSites(
      [changeAt](const QString& domain, int number) {
        return number < changeAt ? FiledAt(u"first"_s, domain) : test::NoDetailsPage();
      },
      [](const QString& domain, int) { return FiledAt(u"second"_s, domain); });
}

TEST(SiteFallbackTest, ASiteWhosePageChangedIsLeftAndItsAnswersWithoutDetailsComeFromTheNext) {
  TwoSites sites = ChangingFirst(6);
  Heard heard;
  FetchPolicy policy(sites.Settings(), heard.Events());

  QList<LookupOutcome> returned;
  for (int i = 1; i <= 40; ++i) returned.append(policy.Lookup(Domain(i), i));

  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(returned[i].site, u"first"_s);
    EXPECT_FALSE(returned[i].inDoubt);
  }
  // The streak's answers were handed out in doubt, and each settled by the second site.
  for (int i = 5; i < 5 + kChangedPageAfter; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(returned[i].status, Status::NoDetails);
    EXPECT_TRUE(returned[i].inDoubt);
    const LookupOutcome standing = heard.Standing(i + 1, returned[i]);
    EXPECT_FALSE(standing.inDoubt);
    EXPECT_EQ(standing.status, Status::Filed);
    EXPECT_EQ(standing.site, u"second"_s);
    EXPECT_EQ(standing.value, u" second-"_s + Domain(i + 1));
  }
  for (int i = 5 + kChangedPageAfter; i < 40; ++i) {
    EXPECT_EQ(returned[i].site, u"second"_s) << i;
    EXPECT_FALSE(returned[i].inDoubt) << i;
  }
  EXPECT_EQ(sites.Asked(u"first"_s).size(), 5 + kChangedPageAfter + 1)
      << "asked again about a name it had filed, then left for the rest";
  EXPECT_EQ(sites.Asked(u"first"_s).last(), Domain(5)) << "the name it came back filed for";
  EXPECT_TRUE(policy.WhyPassedOver(u"first"_s).startsWith(u"its page changed"_s));
  const QList<FetchPolicy::ChangedSite> changed = policy.ChangedSites();
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0].name, u"first"_s);
  EXPECT_TRUE(changed[0].left);
  EXPECT_GT(heard.changes, 0);
  EXPECT_TRUE(policy.GiveUpReason().isEmpty());
}

TEST(SiteFallbackTest, AnswersWithoutDetailsStandWhenThePageStillHasItsDetails) {
  const struct {
    const char* name;
    int withoutDetails;  // after five filed answers, then a filed one again
  } rows[] = {{"one", 1}, {"one short of the streak", kChangedPageAfter - 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int last = 5 + row.withoutDetails + 1;
    TwoSites sites(
        [last](const QString& domain, int number) {
          return number > 5 && number < last ? test::NoDetailsPage() : FiledAt(u"first"_s, domain);
        },
        [](const QString& domain, int) { return FiledAt(u"second"_s, domain); });
    Heard heard;
    FetchPolicy policy(sites.Settings(), heard.Events());
    QList<LookupOutcome> returned;
    for (int i = 1; i <= last; ++i) returned.append(policy.Lookup(Domain(i), i));

    for (qsizetype i = 0; i < returned.size(); ++i) {
      const LookupOutcome standing = heard.Standing(i + 1, returned[i]);
      EXPECT_FALSE(standing.inDoubt);
      EXPECT_EQ(standing.site, u"first"_s);
    }
    EXPECT_EQ(heard.Standing(6, returned[5]).status, Status::NoDetails);
    EXPECT_TRUE(sites.Asked(u"second"_s).isEmpty());
    EXPECT_TRUE(policy.ChangedSites().isEmpty());
  }
}

// The last site the run has left has nowhere to send its lookups: when the name it came back
// filed for loses its filing too, it is blocking, not changed. Its streak's pages are
// failures, the breaker opens with that name as its probe, and the run gives up at its budget
// while it still blocks. The same for a run with one site in force.
TEST(SiteFallbackTest, TheLastSiteLeftIsCheckedAsBlockingNotAsChanged) {
  const auto changing = [](const QString& domain, int number) {
    return number <= 5 ? FiledAt(u"second"_s, domain) : test::NoDetailsPage();
  };
  const struct {
    const char* name;
    bool withFirst;  // a first site that never answers, left after its breaker opens
  } rows[] = {{"the first site left", true}, {"one site in force", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The changing site is "second" either way; alone, it is the settings' first.
    TwoSites sites([](const QString&, int) { return Refused(); }, changing);
    LookupSettings settings = sites.Settings();
    if (!row.withFirst) {
      settings.site = settings.fallbackSites.takeFirst();
    }
    Heard heard;
    FetchPolicy policy(settings, heard.Events());

    QList<LookupOutcome> returned;
    for (int i = 1; i <= 40; ++i) returned.append(policy.Lookup(Domain(i), i));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(returned[i - 1].status, Status::Filed) << i;
    for (int i = 6; i < 6 + kControlCheckAfter; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(returned[i - 1].inDoubt);
      const LookupOutcome standing = heard.Standing(i, returned[i - 1]);
      EXPECT_EQ(standing.status, Status::Failed);
      EXPECT_EQ(standing.failureReason, kBlockingReason.toString());
    }
    EXPECT_TRUE(policy.ChangedSites().isEmpty());
    EXPECT_FALSE(policy.BlockWarning()) << "the check said it";
    EXPECT_EQ(policy.GiveUpReason(), kBlockingGiveUpReason.toString());
    EXPECT_EQ(returned.last().status, Status::Skipped);
  }
}

// Many workers at once: requests under way when the first site is left still come back from
// it, and replies come in any order. Whatever the order, no lookup is left standing without
// details, but for a request that raced the change itself: one the policy sent before a
// request the site still answered with details (the site saw them the other way round).
TEST(SiteFallbackTest, UnderManyWorkersNoLookupStandsWithoutDetailsAfterThePageChanged) {
  constexpr int kWorkers = 6;
  constexpr int kLookups = 200;
  TwoSites sites = ChangingFirst(11);
  Heard heard;
  FetchPolicy policy(sites.Settings(), heard.Events());
  std::mutex mutex;
  QList<std::pair<int, LookupOutcome>> returned;
  std::atomic<int> next{1};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = next++; i <= kLookups; i = next++) {
        LookupOutcome outcome = policy.Lookup(Domain(i), i);
        const std::lock_guard lock(mutex);
        returned.append({i, std::move(outcome)});
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  ASSERT_EQ(returned.size(), kLookups);
  int fromFirst = 0;
  int raced = 0;
  for (const auto& [key, outcome] : std::as_const(returned)) {
    const LookupOutcome standing = heard.Standing(key, outcome);
    SCOPED_TRACE(outcome.domain.toStdString());
    EXPECT_FALSE(standing.inDoubt);
    if (standing.status == Status::NoDetails && standing.site == u"first"_s) {
      ++raced;
      continue;
    }
    EXPECT_EQ(standing.status, Status::Filed);
    EXPECT_EQ(standing.value, u" "_s + standing.site + u"-"_s + outcome.domain);
    if (standing.site == u"first"_s) ++fromFirst;
  }
  EXPECT_EQ(fromFirst, 10);
  EXPECT_LT(raced, kWorkers);
  ASSERT_EQ(policy.ChangedSites().size(), 1);
  EXPECT_TRUE(policy.ChangedSites()[0].left);
}

// Two sites of the same software and a list with many names the site calls invalid (pages
// without the details section), in one block or in several: the first site still vouches for
// its filed name, so nothing is found changed and every lookup is the first site's.
TEST(SiteFallbackTest, ALongListOfInvalidNamesIsNoChangedPage) {
  const struct {
    const char* name;
    int lines;
    int invalidRun;  // blocks of this many invalid names after each filed one
  } rows[] = {{"25 invalid after one filed", 36, 25}, {"blocks of 22 over 180 lines", 180, 22}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto invalid = [&row](int i) { return (i - 1) % (row.invalidRun + 1) != 0; };
    const auto answer = [&](const QString& site) {
      return [site, invalid](const QString& domain, int) {
        const int i = domain.mid(1, domain.indexOf(u'.') - 1).toInt();
        return invalid(i) ? test::NoDetailsPage() : FiledAt(site, domain);
      };
    };
    TwoSites sites(answer(u"first"_s), answer(u"second"_s));
    Heard heard;
    FetchPolicy policy(sites.Settings(), heard.Events());
    QList<LookupOutcome> returned;
    for (int i = 1; i <= row.lines; ++i) returned.append(policy.Lookup(Domain(i), i));
    for (const auto& [key, outcome] : policy.Finish())
      returned[static_cast<qsizetype>(key - 1)] = outcome;
    for (int i = 1; i <= row.lines; ++i) {
      const LookupOutcome standing = heard.Standing(i, returned[i - 1]);
      EXPECT_EQ(standing.status, invalid(i) ? Status::NoDetails : Status::Filed) << i;
      EXPECT_EQ(standing.site, u"first"_s) << i;
    }
    EXPECT_TRUE(policy.ChangedSites().isEmpty());
    EXPECT_TRUE(sites.Asked(u"second"_s).isEmpty());
    EXPECT_FALSE(policy.BlockWarning());
  }
}

}  // namespace
}  // namespace corvand
