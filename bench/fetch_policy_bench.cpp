// What the fetch policy itself costs a lookup: the same lookups of the stand-in site through
// FetchPolicy::Lookup and, as the reference, as a lookup was made before the policy (the
// request, the fetch and the judgement of the page, nothing around them), one after the
// other on one thread, in rounds that take turns so that the machine's load falls on both.
// Also the policy's bookkeeping alone, against a fetch that answers at once from memory.
//
//   corvand-bench-policy [--domains N] [--rounds R] [--standin PATH] [--domain-list FILE]
#include "run/fetch_policy.h"
#include "standin_process.h"
#include "support/end_to_end.h"
#include "support/figures.h"
#include "wire/page_fetch.h"
#include "wire/request.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A lookup as it was made before the policy: no pacing, no retry, no bookkeeping.
corvand::LookupOutcome BareLookup(const corvand::LookupSettings& settings, const QString& domain) {
  return corvand::JudgeFetchedPage(
      domain,
      settings.fetch(corvand::BuildLookupRequest(settings.site.endpoint, domain), settings.limits),
      settings.site);
}

// Median seconds per lookup of each side over rounds that alternate which side goes first.
struct Sides {
  std::vector<double> measured;
  std::vector<double> reference;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Measured, typename Reference>
Sides Rounds(int rounds, const QStringList& domains, Measured measured, Reference reference) {
  Sides sides;
  int answers = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto time = [&](auto&& lookup, std::vector<double>& into) {
      QElapsedTimer clock;
      clock.start();
      for (const QString& domain : domains) {
        if (lookup(domain).status != corvand::LookupOutcome::Status::Failed) ++answers;
      }
      into.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9 /
                     static_cast<double>(domains.size()));
    };
    if (round % 2 == 0) {
      time(measured, sides.measured);
      time(reference, sides.reference);
    } else {
      time(reference, sides.reference);
      time(measured, sides.measured);
    }
  }
  if (answers != 2 * rounds * static_cast<int>(domains.size())) {
    std::fprintf(stderr, "some lookups failed: %d answers of %d\n", answers,
                 2 * rounds * static_cast<int>(domains.size()));
  }
  return sides;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser options;
  options.addHelpOption();
  options.addOptions({
      {u"domains"_s, u"Lookups a round, on each side."_s, u"n"_s, u"500"_s},
      {u"rounds"_s, u"Rounds, taking turns which side goes first."_s, u"n"_s, u"20"_s},
      {u"standin"_s, u"The stand-in site program."_s, u"path"_s,
       QString::fromUtf8(CORVAND_STANDIN_SITE)},
      {u"domain-list"_s, u"Domains to look up, one a line."_s, u"file"_s,
       QString::fromUtf8(CORVAND_STANDIN_SAMPLES)},
  });
  options.process(app);
  const int count = options.value(u"domains"_s).toInt();
  const int rounds = std::max(2, options.value(u"rounds"_s).toInt());
  const QStringList domains = corvand::bench::Domains(options.value(u"domain-list"_s), count);

  corvand::test::StandinProcess site(options.value(u"standin"_s), {});
  corvand::LookupSettings settings;
  settings.site.endpoint = *corvand::ParseLookupBaseUrl(site.BaseUrl());
  // The defaults: nothing paced, nothing retried, no control domain. The policy still keeps
  // the breaker's streak, the pacing turn and the outcome's ticket for every lookup.
  corvand::FetchPolicy policy(settings);
  const Sides overSite = Rounds(
      rounds, domains, [&](const QString& domain) { return policy.Lookup(domain); },
      [&](const QString& domain) { return BareLookup(settings, domain); });
  std::printf("fetch policy: %lld lookups a side in %d rounds against the stand-in site\n",
              static_cast<long long>(domains.size()) * rounds, rounds);
  corvand::bench::PrintFigure("the fetch policy's cost per lookup, stand-in site",
                              Median(overSite.measured), Median(overSite.reference), 1.02);

  // The bookkeeping alone: a fetch that answers from memory at once, so that nothing but the
  // policy and the judging of the page is timed.
  const corvand::FetchedPage canned = settings.fetch(
      corvand::BuildLookupRequest(settings.site.endpoint, domains.first()), settings.limits);
  corvand::LookupSettings inMemory = settings;
  inMemory.fetch = [&canned](const corvand::LookupRequest&, const corvand::FetchLimits&) {
    return canned;
  };
  corvand::FetchPolicy quick(inMemory);
  const Sides memory = Rounds(
      rounds, domains, [&](const QString& domain) { return quick.Lookup(domain); },
      [&](const QString& domain) { return BareLookup(inMemory, domain); });
  corvand::bench::PrintFigure("the fetch policy's bookkeeping, a page from memory",
                              Median(memory.measured), Median(memory.reference), 0);
  std::printf("the policy's own time a lookup: %.2f us\n",
              (Median(memory.measured) - Median(memory.reference)) * 1e6);
  return 0;
}
