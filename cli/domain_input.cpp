#include "domain_input.h"

#include "domain_list.h"
#include "line_count.h"

#include <QFile>
#include <QFileInfo>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kStandardInputName = u"standard input"_s;

DomainInput Failure(QString error) {
  DomainInput input;
  input.error = std::move(error);
  return input;
}

QString Quoted(const QString& path) {
  return u'"' + path + u'"';
}

}  // namespace

QStringList SplitListText(const QString& text) {
  QStringList lines = text.split(u'\n');
  lines.resize(CountLines(text));
  return lines;
}

DomainInput DecodeDomainInput(const QByteArray& bytes, const QString& name) {
  const DomainListText decoded = DecodeDomainList(bytes);
  if (!decoded.ok) return Failure(u"cannot read "_s + name + u": "_s + decoded.errorMessage);
  DomainInput input;
  input.ok = true;
  input.lines = SplitListText(decoded.text);
  return input;
}

DomainInput ReadDomainInput(const QStringList& paths, QIODevice& standardInput) {
  const QStringList sources = paths.isEmpty() ? QStringList{u"-"_s} : paths;
  DomainInput all;
  all.ok = true;
  bool standardInputRead = false;
  for (const QString& path : sources) {
    QByteArray bytes;
    QString name;
    if (path == u"-"_s) {
      name = kStandardInputName;
      if (standardInputRead) continue;
      standardInputRead = true;
      if (!standardInput.isReadable())
        return Failure(u"cannot read standard input: it is closed"_s);
      bytes = standardInput.readAll();
    } else {
      name = Quoted(path);
      if (QFileInfo(path).isDir()) return Failure(u"cannot read "_s + name + u": it is a folder"_s);
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        return Failure(u"cannot open "_s + name + u": "_s + file.errorString());
      }
      bytes = file.readAll();
      if (file.error() != QFileDevice::NoError) {
        return Failure(u"cannot read "_s + name + u": "_s + file.errorString());
      }
    }
    DomainInput one = DecodeDomainInput(bytes, name);
    if (!one.ok) return one;
    all.lines += one.lines;
  }
  return all;
}

}  // namespace corvand
