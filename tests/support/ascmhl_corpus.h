#pragma once

// The ASC MHL standard's schemas and its reference tool's worked scenarios, which the manifests'
// tests read from outside the project: in shared/corpora/ascmhl beside the project's folder. A
// machine without them skips those tests, and says why.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <string>

namespace corvanta::test {

inline QString ascmhlCorpusFolder() {
  return QDir::cleanPath(QStringLiteral(CORVANTA_SOURCE_DIR "/../shared/corpora/ascmhl"));
}

inline std::string ascmhlCorpusMissing() {
  return "the ASC MHL schemas and scenarios are not at " + ascmhlCorpusFolder().toStdString() +
         " (they lie outside the project: see README.md)";
}

inline bool hasAscmhlCorpus() {
  return QDir(ascmhlCorpusFolder()).exists();
}

// A scenario's folder, as the reference tool left it: "scenario_01/travel_01/A002R2EC".
inline QString scenarioFolder(const QString& relative) {
  return ascmhlCorpusFolder() + QStringLiteral("/examples/scenarios/Output/") + relative;
}

// Copies a folder's files to `to`, leaving out every `ascmhl` folder (the card as it was).
inline void copyWithoutHistory(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(from).relativeFilePath(path);
    if (relative.startsWith(QStringLiteral("ascmhl/")) ||
        relative.contains(QStringLiteral("/ascmhl/"))) {
      continue;
    }
    QDir().mkpath(QFileInfo(to + u'/' + relative).absolutePath());
    QFile::copy(path, to + u'/' + relative);
  }
}

// A small card of three files (two clips and a sidecar) in A002R2EC's layout: the reference's
// first scenario's card where the corpus is, else files of the same names made here, for the tests
// that need no reference hash.
inline void writeTravelCard(const QString& card) {
  if (hasAscmhlCorpus()) {
    copyWithoutHistory(scenarioFolder(QStringLiteral("scenario_01/travel_01/A002R2EC")), card);
    return;
  }
  const std::pair<const char*, const char*> files[] = {
      {"Clips/A002C006_141024_R2EC.mov", "abcd\n"},
      {"Clips/A002C007_141024_R2EC.mov", "efg\n"},
      {"Sidecar.txt", "A sidecar of the card, with a few words of text in it.\n"}};
  for (const auto& [relative, text] : files) {
    const QString path = card + u'/' + QString::fromLatin1(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) > 0) << path.toStdString();
  }
}

// The content and structure hashes a generation gives each folder, by its path ("": the root).
inline QHash<QString, std::pair<QString, QString>> generationDirectoryHashes(const QString& path) {
  QHash<QString, std::pair<QString, QString>> hashes;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  QString folder;
  bool inContent = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) {
      continue;
    }
    const QString name = xml.name().toString();
    if (name == QStringLiteral("roothash")) {
      folder.clear();
    } else if (name == QStringLiteral("path")) {
      folder = xml.readElementText();
    } else if (name == QStringLiteral("content") || name == QStringLiteral("structure")) {
      inContent = name == QStringLiteral("content");
    } else if (name == QStringLiteral("xxh64") && xml.attributes().hasAttribute("hashdate") &&
               !xml.attributes().hasAttribute("action")) {
      auto& pair = hashes[folder];
      (inContent ? pair.first : pair.second) = xml.readElementText();
    }
  }
  return hashes;
}

// Whether xmllint finds the file valid under the corpus's schema `schema` ("ASCMHL.xsd"), with
// every schema the standard's import names read from the corpus, never from the network.
inline ::testing::AssertionResult validatesAgainst(const QString& file, const QString& schema,
                                                   const QString& scratch) {
  const QString xsd = ascmhlCorpusFolder() + QStringLiteral("/xsd/");
  const QString catalog = scratch + QStringLiteral("/schemas-catalog.xml");
  QFile out(catalog);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return ::testing::AssertionFailure() << "cannot write " << catalog.toStdString();
  }
  out.write(QStringLiteral(
                "<?xml version=\"1.0\"?>\n<catalog "
                "xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
                "  <rewriteURI uriStartString=\"https://raw.githubusercontent.com/ascmitc/mhl/"
                "master/xsd/\" rewritePrefix=\"file://%1\"/>\n"
                "  <rewriteSystem systemIdStartString=\"https://raw.githubusercontent.com/ascmitc/"
                "mhl/master/xsd/\" rewritePrefix=\"file://%1\"/>\n</catalog>\n")
                .arg(xsd)
                .toUtf8());
  out.close();
  QProcess lint;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XML_CATALOG_FILES"), catalog);
  lint.setProcessEnvironment(environment);
  lint.start(QStringLiteral("xmllint"), {QStringLiteral("--nonet"), QStringLiteral("--noout"),
                                         QStringLiteral("--schema"), xsd + schema, file});
  if (!lint.waitForFinished(60000)) {
    return ::testing::AssertionFailure()
           << "xmllint did not run: " << lint.errorString().toStdString();
  }
  const QByteArray said = lint.readAllStandardError();
  if (lint.exitCode() != 0 || said.contains("warning")) {
    return ::testing::AssertionFailure() << said.toStdString();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace corvanta::test
