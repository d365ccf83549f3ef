// A verified job with manifests compares each copy read back with the digest of the reading that
// copied it: a copy that differs still fails, and its hash lists say so.

#include "support/files.h"

#include "engine_fixture.h"

#include <QDir>

namespace corvanta {
namespace {

using test::pattern;
using test::readFile;
using test::writeFile;

using ManifestsJobTest = test::EngineTest;

TEST_F(ManifestsJobTest, ACopyThatDiffersFromTheCopiedBytesFailsAndTheListsSaySo) {
  const QByteArray good = pattern(5000, 1);
  const QByteArray bad = pattern(7000, 2);
  writeFile(srcPath("a.jpg"), good);
  writeFile(srcPath("b.jpg"), bad);
  // The second copy is spoilt once it is written, before it is read back.
  bool flip = true;
  QObject::connect(&engine(), &TransferEngine::changed, &engine(), [&] {
    for (const auto& j : engine().jobs()) {
      if (flip && j->phase == phase::verifying && QFile::exists(dst + "/b.jpg")) {
        flip = false;
        QByteArray spoilt = bad;
        spoilt[3500] = char(spoilt[3500] ^ 0x01);
        writeFile(dst + "/b.jpg", spoilt);
      }
    }
  });
  const QString id = engine().addJob(
      {.source = src, .destination = dst, .verifyCopies = true, .writeManifests = true}, true);
  ASSERT_TRUE(waitFinished(id));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !engine().isRunnerActive(); }, 30000));
  const auto ended = job(id);
  ASSERT_EQ(ended->status, TransferStatus::failed);
  EXPECT_TRUE(ended->errorMessage->contains("copied file does not match source"))
      << ended->errorMessage->toStdString();

  const QStringList generations =
      QDir(dst + "/ascmhl").entryList({QStringLiteral("*.mhl")}, QDir::Files);
  ASSERT_EQ(generations.size(), 1);
  const QString generation = QString::fromUtf8(readFile(dst + "/ascmhl/" + generations[0]));
  EXPECT_EQ(generation.count("action=\"verified\""), 1) << generation.toStdString();
  EXPECT_EQ(generation.count("action=\"failed\""), 1) << generation.toStdString();
  const QStringList lists =
      QDir(dst).entryList({QStringLiteral("Corvanta-manifest-*.sha256")}, QDir::Files);
  ASSERT_EQ(lists.size(), 1);
  const QByteArray list = readFile(dst + "/" + lists[0]);
  EXPECT_TRUE(list.endsWith("  a.jpg\n")) << list.toStdString();
  EXPECT_FALSE(list.contains("b.jpg")) << "the copy set aside stands for nothing";
}

}  // namespace
}  // namespace corvanta
