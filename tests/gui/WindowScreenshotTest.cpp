#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The host program with its window on a virtual X display: the plug-in's launch command docks the
// panel, and the program's own screenshot must show it on the right with its banner at the top.
namespace {

// A virtual X server on a display number it picks itself (-displayfd), ended with the test.
class VirtualDisplay {
  public:
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    // false with *why when the server did not start or name its display in time.
    bool start(const std::string& program, std::string* why) {
        int fds[2];
        if (pipe(fds) != 0) {
            *why = "pipe failed";
            return false;
        }
        pid_ = fork();
        if (pid_ < 0) {
            *why = "fork failed";
            return false;
        }
        if (pid_ == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                  "1600x1000x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd waiting{fds[0], POLLIN, 0};
        // Generous: a loaded machine may take a while to start the server.
        while (number.find('\n') == std::string::npos && poll(&waiting, 1, 30000) > 0) {
            char buffer[16];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            *why = "the X server named no display";
            return false;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

bool near(QRgb a, QRgb b) {
    constexpr int kTolerance = 24;
    return std::abs(qRed(a) - qRed(b)) <= kTolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// Where the banner is drawn whole in the shot: every opaque banner pixel matches (a few may
// differ by antialiasing or colour depth). Null point when it is nowhere.
QPoint findBanner(const QImage& shot, const QImage& banner) {
    const int w = banner.width();
    const int h = banner.height();
    // A few spread-out opaque pixels rule out almost every place cheaply.
    QVector<QPoint> probes;
    for (int y = 4; y < h; y += 13) {
        for (int x = 5; x < w; x += 61) {
            if (qAlpha(banner.pixel(x, y)) == 255) {
                probes << QPoint(x, y);
            }
        }
    }
    for (int top = 0; top + h <= shot.height(); ++top) {
        for (int left = 0; left + w <= shot.width(); ++left) {
            bool candidate = true;
            for (const QPoint& p : probes) {
                if (!near(shot.pixel(left + p.x(), top + p.y()), banner.pixel(p))) {
                    candidate = false;
                    break;
                }
            }
            if (!candidate) {
                continue;
            }
            int opaque = 0;
            int matching = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    if (qAlpha(banner.pixel(x, y)) == 255) {
                        ++opaque;
                        matching += near(shot.pixel(left + x, top + y), banner.pixel(x, y));
                    }
                }
            }
            if (matching >= opaque * 98 / 100) {
                return QPoint(left, top);
            }
        }
    }
    return QPoint();
}

TEST(WindowScreenshotTest, PanelDocksOnTheRightWithItsBannerAtTheTop) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    }
    VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(xvfb.toStdString(), &why)) << why;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shotPath = dir.filePath("window.png");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(display.display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The launch command needs an install folder, and keeps its profiles and settings here.
    env.insert("LUMIS_ORRA_INSTALL_DIR", dir.filePath("install"));
    env.insert("LUMIS_ORRA_DATA_DIR", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir.path());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("install")));

    QProcess host;
    host.setProcessEnvironment(env);
    // No controller is attached: the launch command's box is answered as an operator would
    // (Cancel: go on without controllers).
    host.start(ORRA_HOST_PROGRAM, {ORRA_PLUGIN_PATH, "--gui", "--command", "LumisOrra",
                                   "--close-dialogs", "--seconds", "4", "--screenshot", shotPath});
    ASSERT_TRUE(host.waitForStarted(30000));
    ASSERT_TRUE(host.waitForFinished(120000)) << "the host did not quit";
    const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(host.readAllStandardError());
    ASSERT_EQ(host.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_FALSE(err.contains("// Error")) << err.toStdString();

    QImage shot(shotPath);
    ASSERT_FALSE(shot.isNull()) << out.toStdString() << err.toStdString();
    shot = shot.convertToFormat(QImage::Format_RGB32);
    QImage banner(QString(ORRA_SOURCE_DIR) + "/src/ui/images/logo.png");
    ASSERT_FALSE(banner.isNull());
    ASSERT_EQ(banner.size(), QSize(370, 60));
    banner = banner.convertToFormat(QImage::Format_ARGB32);

    const QPoint at = findBanner(shot, banner);
    ASSERT_FALSE(at.isNull()) << "the banner is not in the window's picture";
    // Docked on the right, at the top of its dock: only the menu bar and the dock's title above.
    EXPECT_GT(at.x(), shot.width() / 2);
    EXPECT_LE(at.x() + banner.width(), shot.width());
    EXPECT_LT(at.y(), 100);

    // Below the banner the panel's widgets are drawn: many colours, not one flat fill.
    QSet<QRgb> colours;
    int differing = 0;
    const QRgb background = shot.pixel(at.x(), at.y() + banner.height() + 300);
    for (int y = at.y() + banner.height(); y < at.y() + banner.height() + 500; ++y) {
        for (int x = at.x(); x < at.x() + banner.width(); ++x) {
            const QRgb pixel = shot.pixel(x, std::min(y, shot.height() - 1));
            colours.insert(pixel);
            differing += pixel != background;
        }
    }
    EXPECT_GT(colours.size(), 20);
    EXPECT_GT(differing, banner.width() * 500 / 50);
}

}  // namespace
