// clipvane-savepaths: runs one save path of the core in a process of its own, so that a
// test can run it under the write-fault library (LD_PRELOAD) and look at what it left.
// The command-line companion covers the verbs it has (resave, update, generate); this
// covers the saves that no verb makes on its own.
//
//   clipvane-savepaths config PATH          the configuration record
//   clipvane-savepaths record PATH          a cache record
//   clipvane-savepaths thumbnail VIDEO PNG  measuring a video, with its thumbnail
//   clipvane-savepaths transfer             a transfer pass whose upload fails: writes
//                                           transfer_error.txt and sftp_log.txt in the
//                                           working folder (data below ./data)
//
// Exit status 0 when the save succeeded, 1 when it reported a failure, 2 usage error.
#include "QuietSeams.h"
#include "library/Config.h"
#include "library/FilePropsCache.h"
#include "library/MediaProbe.h"
#include "model/ProjectData.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"
#include "store/SftpClient.h"
#include "store/Transfer.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace clipvane;
using clipvane::test::QuietProgress;
using clipvane::test::QuietPrompt;
using clipvane::test::QuietShell;

namespace {

int failed(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return 1;
}

// A client whose every upload fails, so that a pass writes both of its files. Only the
// first client of a pass connects: a server that takes one connection keeps the pass on
// it, so that the log is the same in every run (which of several connections sends which
// file is up to the threads).
class RefusingSftpClient final : public SftpClient {
public:
    explicit RefusingSftpClient(bool accepted) : m_accepted(accepted) {}
    void configure(const SftpSettings& settings) override { m_settings = settings; }
    SftpResult sftpConnect(const QString&, quint32) override
    {
        note(QStringLiteral("connect"));
        return m_accepted ? SftpResult() : refused();
    }
    SftpResult sftpLogin(const QString&, const QString&) override
    {
        return noted(QStringLiteral("login"));
    }
    SftpResult sftpStart() override { return noted(QStringLiteral("start")); }
    SftpResult sftpMkdir(const QString& path) override
    {
        return noted(QStringLiteral("mkdir ") + path);
    }
    SftpResult sftpRemove(const QString& path) override
    {
        return noted(QStringLiteral("remove ") + path);
    }
    SftpResult sftpRename(const QString&, const QString&) override { return refused(); }
    SftpResult sftpUpload(const QString& remote, const QString&) override
    {
        // A stop comes before the refusal, as between the blocks of a real upload.
        m_stopped = m_settings.stop && m_settings.stop->load();
        note(QStringLiteral("upload ") + remote +
             (m_stopped ? QStringLiteral(": ") + kStoppedReason
                        : QStringLiteral(": permission denied")));
        return refused();
    }
    qint64 sftpSize(const QString&) override { return -1; }
    QDateTime sftpModified(const QString&) override { return QDateTime(); }
    SftpResult sftpCopyAttributes(const QString&, const QString&) override { return refused(); }
    SftpValue<RemoteEntry> sftpEntry(const QString&) override
    {
        return SftpValue<RemoteEntry>::failed(refused().kind(), refused().reason());
    }
    SftpResult sftpLink() const override { return {}; }
    void sftpDisconnect() override {}
    QString sftpProtocolLog() const override { return m_log.join(QLatin1Char('\n')); }

private:
    void note(const QString& line) { m_log.append(line); }
    SftpResult noted(const QString& line)
    {
        note(line);
        return {};
    }
    // What this server answers to whatever it refuses.
    SftpResult refused() const
    {
        return m_stopped ? SftpResult::failed(SftpFailure::Stopped, kStoppedReason)
                         : SftpResult::failed(QStringLiteral("permission denied"));
    }
    bool m_accepted = true;
    bool m_stopped = false;
    SftpSettings m_settings;
    QStringList m_log;
};

int saveConfiguration(const QString& path)
{
    ConfigTAG config;
    config.DATA = QStringLiteral("/srv/clipvane/data");
    config.PROG = QStringLiteral("/srv/clipvane/programy");
    config.FILLMODE = 2;
    config.REPEAT = 3;
    config.BTIME = 10;
    for (int panel = 0; panel < kPanelCount; ++panel) {
        SftpInfoTAG& sftp = config.SFTP[static_cast<size_t>(panel)];
        sftp.NAME = QStringLiteral("Panel %1").arg(panel + 1);
        sftp.SERVER = QStringLiteral("panel%1.example").arg(panel + 1);
        sftp.PORT = 22;
        sftp.LOGIN = QStringLiteral("lumatile");
        sftp.PASSWD = QStringLiteral("tajné & <heslo>");
        sftp.RDATA = QStringLiteral("/DATA");
        sftp.RPROG = QStringLiteral("/PROGRAMS");
    }
    config.RWAIT = 5;
    config.H_DAYS = 7;
    return saveConfig(config, path) ? 0 : failed(QStringLiteral("config not saved: ") + path);
}

int saveRecord(const QString& path)
{
    FilePropsTAG record;
    record.TYPE = kTypeVideo;
    record.VALID = 1;
    record.FSIZE = 123456;
    record.DESCRIPTION = QStringLiteral("Zimní reklama na lyžařský areál");
    record.KATEGORY = QStringLiteral("Reklama");
    record.WIDTH = 1280;
    record.HEIGHT = 720;
    record.TIME = 30.5;
    record.FPS = 25;
    record.PROGRAM = 1;
    record.PRG_BEFORE = QStringLiteral("RESIZE 1\r\nVOLUME 80");
    const Result<void> saved = saveFilePropsFile(path, record);
    return saved ? 0
                 : failed(QStringLiteral("record not saved: %1 (%2)").arg(path, saved.reason()));
}

int saveThumbnail(const QString& video, const QString& png)
{
    FfmpegMediaProbe probe;
    ProbeResult result;
    const int status = probe.probeVideo(video, png, result);
    if (status != 0)
        return failed(QStringLiteral("video not measured: %1").arg(status));
    return result.thumbnailFailed ? failed(QStringLiteral("thumbnail not saved: ") + png) : 0;
}

int writeTransferFiles()
{
    ConfigTAG config;
    config.DATA = QDir::current().filePath(QStringLiteral("data"));
    config.PROG = QDir::current().filePath(QStringLiteral("prog"));
    config.SFTP[0].NAME = QStringLiteral("Panel 1");
    config.SFTP[0].SERVER = QStringLiteral("panel1.example");
    config.SFTP[0].RDATA = QStringLiteral("/DATA");
    config.SFTP[0].RPROG = QStringLiteral("/PROGRAMS");
    ProjectData project;
    project.sendToPanel[0] = 1;
    for (const char* name : {"a.avi", "b.png"}) {
        PrjInfoTAG item;
        item.PATH = QLatin1String(name);
        project.appendItem(item);
    }
    QuietPrompt prompt;
    QuietShell shell;
    QuietProgress progress;
    Transfer transfer(
        project, config, QStringLiteral("show"),
        [made = 0]() mutable { return std::make_unique<RefusingSftpClient>(++made == 1); }, prompt,
        shell, progress);
    transfer.runPass();
    // The two files are written without a report, as the transfer has it.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString verb = args.value(0);
    if (verb == QLatin1String("config") && args.size() == 2)
        return saveConfiguration(args[1]);
    if (verb == QLatin1String("record") && args.size() == 2)
        return saveRecord(args[1]);
    if (verb == QLatin1String("thumbnail") && args.size() == 3)
        return saveThumbnail(args[1], args[2]);
    if (verb == QLatin1String("transfer") && args.size() == 1)
        return writeTransferFiles();
    std::fprintf(stderr, "usage: clipvane-savepaths config PATH | record PATH | thumbnail "
                         "VIDEO PNG | transfer\n");
    return 2;
}
