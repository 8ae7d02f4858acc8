#include "failure_report.h"

namespace corvand {

using namespace Qt::Literals::StringLiterals;

QString SiteAddress(const LookupEndpoint& endpoint) {
  QString address =
      QString::fromLatin1(endpoint.scheme) + u"://"_s + QString::fromLatin1(endpoint.host);
  if (endpoint.portNamed) address += u':' + QString::number(endpoint.port);
  return address + endpoint.path;
}

QString FailureReport::FailureLine(const QString& domain, const QString& reason) {
  return domain + u": "_s + (reason.isEmpty() ? u"lookup failed"_s : reason);
}

QString FailureReport::HintText(const QString& reason) const {
  QString text = u"every lookup so far failed with \""_s + reason + u"\" at "_s +
                 SiteAddress(endpoint_) + u"; is the lookup site running there? "_s;
  const bool loopback = endpoint_.host == "127.0.0.1" || endpoint_.host == "localhost";
  if (loopback && endpoint_.scheme == "http") {
    // The address built in by default is the stand-in site's, which runs only when started.
    text += u"Start the stand-in site with 'corvand-standin-site --port "_s +
            QString::number(endpoint_.port) +
            u"' (built from tools/standin-site), or choose a site with --base-url URL"_s;
  } else {
    text += u"Choose another site with --base-url URL"_s;
  }
  return text;
}

QString FailureReport::Take(bool failed, const QString& reason) {
  if (hinted_ || mixed_) return {};
  if (!failed || (sameFailures_ > 0 && reason != reason_)) {
    mixed_ = true;
    return {};
  }
  reason_ = reason;
  if (++sameFailures_ < kHintAfterFailures) return {};
  hinted_ = true;
  return HintText(reason_);
}

QString FailureReport::Finish() {
  if (hinted_ || mixed_ || sameFailures_ == 0) return {};
  hinted_ = true;
  return HintText(reason_);
}

}  // namespace corvand
