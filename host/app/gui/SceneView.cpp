/*
 * Reads every camera in the scene and draws them from above and from the side. sceneCameras()
 * walks the camera shapes and composes each transform's world rotation and position from its
 * parents. SceneView::refresh() passes those poses through followedCamera(), which picks the
 * camera to centre on from the picker, from the look-through camera or from the last camera that
 * moved. The poses then go to SceneCanvas::refresh(), which extends the followed camera's trail,
 * fits the zoom and schedules a paint. extent_ is half the world span that the smaller side of
 * each view shows.
 */
#include "SceneView.h"

#include <maya/MDagPath.h>
#include <maya/MFn.h>
#include <maya/MFnDagNode.h>
#include <maya/MItDag.h>
#include <maya/MObject.h>

#include <standin/HostRuntime.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace standin::gui {
namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<std::array<double, 3>, 3>;  // m[row][column]

// Text of picker entry 0. Choosing it means "follow whichever camera moved last".
constexpr const char* kMovingCamera = "(moving camera)";
// The trail keeps this many distinct consecutive positions of the followed camera.
constexpr std::size_t kTrailLength = 240;
// Bounds on extent_ for wheel zoom. The automatic fit in refresh uses 300 as its floor instead.
constexpr double kMinExtent = 50.0;
constexpr double kMaxExtent = 100000.0;
// Film back of the default camera (mm): the frustum's half angles come from it.
constexpr double kFilmHalfWidth = 18.0;
constexpr double kFilmHalfHeight = 12.0;
constexpr double kPi = 3.14159265358979323846;

Mat identity() {
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// Plain row-by-column product; m starts at zero through value initialisation.
Mat multiply(const Mat& a, const Mat& b) {
    Mat m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                m[r][c] += a[r][k] * b[k][c];
            }
        }
    }
    return m;
}

// The matrix times v taken as a column vector.
Vec rotate(const Mat& m, const Vec& v) {
    Vec out{};
    for (int r = 0; r < 3; ++r) {
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    }
    return out;
}

// Rotation in XYZ order: about X first, then Y, then Z.
Mat rotationXYZ(double rx, double ry, double rz) {
    const double cx = std::cos(rx), sx = std::sin(rx);
    const double cy = std::cos(ry), sy = std::sin(ry);
    const double cz = std::cos(rz), sz = std::sin(rz);
    const Mat x = {{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
    const Mat y = {{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
    const Mat z = {{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
    // Applied to a vector, x acts first. With rx at 90 degrees, for example, (0,1,0) becomes
    // (0,0,1) before Y and Z act on it.
    return multiply(z, multiply(y, x));
}

// value starts at the fallback, so a read that writes nothing returns it. A NaN or infinite result
// is also replaced, which keeps the matrices finite.
double attribute(const MObject& node, const char* name, double fallback = 0.0) {
    double value = fallback;
    standin::getAttribute(node, name, &value);
    return std::isfinite(value) ? value : fallback;
}

// The transform's world rotation and position, composed from the root down.
void worldFrame(const MObject& transform, Mat* rotation, Vec* position) {
    // chain[0] is the transform itself and the last entry is its topmost ancestor.
    std::vector<MObject> chain;
    MObject node = transform;
    // Bounded: a scene is never this deep, and a broken parent link must not hang the view.
    for (int depth = 0; depth < 256 && !node.isNull(); ++depth) {
        chain.push_back(node);
        MStatus status;
        MFnDagNode dag(node, &status);
        // A failed function set or parent lookup ends the walk, and the nodes gathered so far are
        // used.
        node = status ? dag.parent(0, &status) : MObject();
        if (!status) {
            break;
        }
    }
    *rotation = identity();
    *position = {0, 0, 0};
    // Root first: each node's translation is turned by its ancestors' rotation and added, then its
    // own rotation is appended on the right. A parent turned 90 degrees about Y with a child
    // translateX of 10 puts the child at (0,0,-10) from the parent.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Vec t = {attribute(*it, "translateX"), attribute(*it, "translateY"),
                       attribute(*it, "translateZ")};
        const Vec moved = rotate(*rotation, t);
        for (int k = 0; k < 3; ++k) {
            (*position)[k] += moved[k];
        }
        *rotation =
            multiply(*rotation, rotationXYZ(attribute(*it, "rotateX"), attribute(*it, "rotateY"),
                                            attribute(*it, "rotateZ")));
    }
}

// Screen-space coordinates of a world point in each view (units: cm, y down).
QPointF project(const Vec& v, bool top) {
    // The top view maps (x, z) and the side view maps (-z, -y), because screen y points down. A
    // point at (0,100,0) lands 100 above the centre in the side view.
    return top ? QPointF(v[0], v[2]) : QPointF(-v[2], -v[1]);
}

// Exact comparison, so any change at all counts as movement.
bool samePose(const CameraPose& a, const CameraPose& b) {
    return a.position == b.position && a.axes == b.axes && a.focalLength == b.focalLength;
}

}  // namespace

// Goes breadth first over camera shapes and skips any whose path, shape or transform cannot be
// read.
std::vector<CameraPose> sceneCameras() {
    std::vector<CameraPose> cameras;
    MStatus status;
    for (MItDag it(MItDag::kBreadthFirst, MFn::kCamera, &status); status && !it.isDone();
         it.next()) {
        MDagPath path;
        if (!it.getPath(path)) {
            continue;
        }
        const MObject shape = path.node();
        const MObject transform = path.transform();
        if (shape.isNull() || transform.isNull()) {
            continue;
        }
        CameraPose pose;
        pose.shape = standin::nodeName(shape);
        pose.transform = standin::nodeName(transform);
        Mat rotation;
        worldFrame(transform, &rotation, &pose.position);
        // Transposing the rotation makes axes[c] the world direction of the camera's local axis c;
        // axes[2] is its +Z, the opposite of where it looks.
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                pose.axes[c][r] = rotation[r][c];
            }
        }
        pose.focalLength = attribute(shape, "focalLength", 35.0);
        cameras.push_back(pose);
    }
    return cameras;
}

// ---- Canvas ------------------------------------------------------------------------------------

SceneCanvas::SceneCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("sceneCanvas");
    setMinimumSize(320, 200);
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    fpsClock_.start();
}

void SceneCanvas::refresh(std::vector<CameraPose> cameras, const std::string& followed) {
    cameras_ = std::move(cameras);
    // A different followed camera starts a fresh trail, so the path never joins two cameras.
    if (followed != followed_) {
        trail_.clear();
    }
    followed_ = followed;
    for (const CameraPose& pose : cameras_) {
        if (pose.transform == followed_) {
            // A camera that stands still adds nothing, so its history is not pushed out.
            if (trail_.empty() || trail_.back() != pose.position) {
                trail_.push_back(pose.position);
            }
            while (trail_.size() > kTrailLength) {
                trail_.pop_front();
            }
            if (!userZoom_) {
                // Keep the world origin in sight as the camera moves away from it.
                const double reach =
                    std::max({std::fabs(pose.position[0]), std::fabs(pose.position[1]),
                              std::fabs(pose.position[2])});
                // A camera at (500, 100, -200) gives a reach of 500 and an extent of 700; one at
                // (10, 0, 0) gives 14, which is raised to 300.
                extent_ = std::clamp(reach * 1.4, 300.0, kMaxExtent);
            }
        }
    }
    update();
}

void SceneCanvas::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 units. Each notch forward multiplies extent_ by 0.85 and zooms in;
    // each notch back divides it. Setting userZoom_ switches off the fit in refresh.
    const double steps = event->angleDelta().y() / 120.0;
    extent_ = std::clamp(extent_ * std::pow(0.85, steps), kMinExtent, kMaxExtent);
    userZoom_ = true;
    update();
    event->accept();
}

void SceneCanvas::paintEvent(QPaintEvent*) {
    ++framesSinceMark_;
    const qint64 elapsed = fpsClock_.elapsed();
    // Once a second or more has passed, fps is frames times 1000 over the elapsed ms: 61 frames in
    // 1016 ms give about 60.
    if (elapsed >= 1000) {
        fps_ = framesSinceMark_ * 1000.0 / static_cast<double>(elapsed);
        framesSinceMark_ = 0;
        fpsClock_.restart();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(38, 40, 46));
    // The left half holds the top view and the right half the side view, with a 2 px divider
    // between them.
    const int half = width() / 2;
    drawView(painter, QRect(0, 0, half - 1, height()), true);
    drawView(painter, QRect(half + 1, 0, width() - half - 1, height()), false);
    painter.fillRect(QRect(half - 1, 0, 2, height()), QColor(20, 20, 24));
}

void SceneCanvas::drawView(QPainter& painter, const QRect& area, bool top) {
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, QColor(58, 61, 70));

    // The followed camera sits in the middle; without one the world origin does.
    Vec centre = {0, 0, 0};
    const CameraPose* followed = nullptr;
    for (const CameraPose& pose : cameras_) {
        if (pose.transform == followed_) {
            followed = &pose;
            centre = pose.position;
        }
    }
    // Pixels per world unit, chosen so the smaller side spans twice extent_. A 600 px side with an
    // extent of 300 gives 1 px per cm.
    const double scale = std::min(area.width(), area.height()) / (2.0 * extent_);
    const QPointF middle = QRectF(area).center();
    const QPointF c = project(centre, top);
    const auto toScreen = [&](const Vec& v) {
        const QPointF p = project(v, top);
        return middle + (p - c) * scale;
    };

    // Grid: lines every power of ten that gives at least 20 px between them.
    double step = std::pow(10.0, std::ceil(std::log10(20.0 / scale)));
    if (step * scale > 100.0) {
        step /= 2.0;
    }
    // The visible range in projected units. Lines start at a multiple of step, so they stay
    // aligned to world zero as the centre moves.
    const double uMin = c.x() - area.width() / (2.0 * scale);
    const double uMax = c.x() + area.width() / (2.0 * scale);
    const double vMin = c.y() - area.height() / (2.0 * scale);
    const double vMax = c.y() + area.height() / (2.0 * scale);
    painter.setPen(QPen(QColor(72, 76, 86), 1));
    for (double u = std::floor(uMin / step) * step; u <= uMax; u += step) {
        const double x = middle.x() + (u - c.x()) * scale;
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    for (double v = std::floor(vMin / step) * step; v <= vMax; v += step) {
        const double y = middle.y() + (v - c.y()) * scale;
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    // World axes through the origin: red X or Z, green Y or Z as the view shows them.
    const QPointF origin = toScreen({0, 0, 0});
    // The top view draws X in red across and Z in blue down. The side view draws Z in blue across
    // and Y in green up.
    painter.setPen(QPen(top ? QColor(200, 80, 80) : QColor(80, 120, 220), 1.5));
    painter.drawLine(QPointF(area.left(), origin.y()), QPointF(area.right(), origin.y()));
    painter.setPen(QPen(top ? QColor(80, 120, 220) : QColor(90, 190, 90), 1.5));
    painter.drawLine(QPointF(origin.x(), area.top()), QPointF(origin.x(), area.bottom()));

    // A trail is drawn only when the followed camera is in this frame's list and has at least two
    // points.
    if (followed != nullptr && trail_.size() > 1) {
        QPainterPath path(toScreen(trail_.front()));
        for (const Vec& point : trail_) {
            path.lineTo(toScreen(point));
        }
        painter.setPen(QPen(QColor(240, 200, 90, 120), 1.5));
        painter.drawPath(path);
    }

    // Cameras on the same spot (the default ones all start at the origin) list their names
    // one under the other.
    std::vector<QPointF> labelled;
    for (const CameraPose& pose : cameras_) {
        const bool isFollowed = &pose == followed;
        const QColor colour = isFollowed ? QColor(255, 210, 80) : QColor(170, 176, 190);
        const QPointF at = toScreen(pose.position);
        const Vec& x = pose.axes[0];
        const Vec& y = pose.axes[1];
        const Vec& z = pose.axes[2];
        const double focal = pose.focalLength > 0.0 ? pose.focalLength : 35.0;
        // Film half-size over focal length is the tangent of the half angle of view. At 35 mm the
        // top view gives 18/35, about 0.51, so each edge opens about 27 degrees.
        const double spread = (top ? kFilmHalfWidth : kFilmHalfHeight) / focal;
        const Vec& side = top ? x : y;
        // Frustum: 40 px along the view direction (-Z), opened by the lens's angle of view.
        const double length = 40.0 / scale;
        Vec left{}, right{};
        for (int k = 0; k < 3; ++k) {
            left[k] = pose.position[k] + length * (-z[k] - spread * side[k]);
            right[k] = pose.position[k] + length * (-z[k] + spread * side[k]);
        }
        painter.setPen(QPen(colour, isFollowed ? 2.0 : 1.2));
        painter.drawLine(at, toScreen(left));
        painter.drawLine(at, toScreen(right));
        painter.drawLine(toScreen(left), toScreen(right));
        painter.setBrush(colour);
        painter.drawEllipse(at, isFollowed ? 5.0 : 3.5, isFollowed ? 5.0 : 3.5);
        painter.setBrush(Qt::NoBrush);
        QPointF label = at + QPointF(8, -6);
        for (const QPointF& taken : labelled) {
            // A label within 30 px across and 6 px down of a placed label moves 13 px below it.
            // The check runs in placement order, so a third label on the same spot ends up 26 px
            // down.
            if (std::fabs(taken.x() - label.x()) < 30.0 && std::fabs(taken.y() - label.y()) < 6.0) {
                label = taken + QPointF(0, 13);
            }
        }
        labelled.push_back(label);
        painter.drawText(label, QString::fromStdString(pose.transform));
    }

    painter.setPen(QColor(220, 222, 228));
    QString title =
        top ? QStringLiteral("top  (X right, Z down)") : QStringLiteral("side  (-Z right, Y up)");
    painter.drawText(area.adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop, title);
    if (followed != nullptr && top) {
        // Heading is 0 when looking down -Z; a camera looking along -X shows 90. Tilt is positive
        // when the forward direction points up.
        const double degrees = 180.0 / kPi;
        const Vec& back = followed->axes[2];
        const Vec forward = {-back[0], -back[1], -back[2]};
        const QString info =
            QStringLiteral("%1  at (%2, %3, %4) cm  heading %5 deg  tilt %6 deg  %7 mm")
                .arg(QString::fromStdString(followed->transform))
                .arg(followed->position[0], 0, 'f', 1)
                .arg(followed->position[1], 0, 'f', 1)
                .arg(followed->position[2], 0, 'f', 1)
                .arg(std::atan2(-forward[0], -forward[2]) * degrees, 0, 'f', 1)
                .arg(std::asin(std::clamp(forward[1], -1.0, 1.0)) * degrees, 0, 'f', 1)
                .arg(followed->focalLength, 0, 'f', 1);
        painter.drawText(area.adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignBottom, info);
    }
    // The frame rate is shown in the side view only; the followed camera's line goes in the top
    // view.
    if (!top) {
        painter.drawText(area.adjusted(8, 6, -8, -6), Qt::AlignRight | Qt::AlignTop,
                         QStringLiteral("%1 fps").arg(fps_, 0, 'f', 0));
    }
    painter.restore();
}

// ---- View with picker --------------------------------------------------------------------------

SceneView::SceneView(QWidget* parent) : QWidget(parent) {
    setObjectName("sceneView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(6, 4, 6, 0);
    bar->addWidget(new QLabel(QStringLiteral("Follow camera:"), this));
    picker_ = new QComboBox(this);
    picker_->setObjectName("followCombo");
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Entry 0 is kept through every rebuild; only the entries from index 1 on are replaced.
    picker_->addItem(kMovingCamera);
    bar->addWidget(picker_);
    bar->addStretch(1);
    layout->addLayout(bar);
    canvas_ = new SceneCanvas(this);
    layout->addWidget(canvas_, 1);
}

std::string SceneView::followedCamera(const std::vector<CameraPose>& poses) {
    // A camera that changed since the last look is the moving one.
    for (const CameraPose& pose : poses) {
        // Only a camera that also appeared last time can count as moved. When several cameras
        // change, the last one in poses wins.
        for (const CameraPose& before : lastPoses_) {
            if (before.transform == pose.transform && !samePose(before, pose)) {
                lastMoved_ = pose.transform;
            }
        }
    }
    lastPoses_ = poses;

    // Keep the picker's list in step with the scene (cheaply: names only, a few times a second).
    if (++refreshes_ % 10 == 1) {
        QStringList names;
        for (const CameraPose& pose : poses) {
            names << QString::fromStdString(pose.transform);
        }
        QStringList listed;
        for (int i = 1; i < picker_->count(); ++i) {
            listed << picker_->itemText(i);
        }
        if (names != listed) {
            const QString current = picker_->currentText();
            // Signals are blocked while the list is rebuilt. The previous choice is found again by
            // its text, or the picker falls back to the moving-camera entry when that name is
            // gone.
            picker_->blockSignals(true);
            while (picker_->count() > 1) {
                picker_->removeItem(1);
            }
            picker_->addItems(names);
            const int index = picker_->findText(current);
            picker_->setCurrentIndex(index < 0 ? 0 : index);
            picker_->blockSignals(false);
        }
    }
    // A new "lookThru" camera becomes the followed one.
    const std::string looked = standin::lookThroughCamera();
    if (looked != lookThrough_) {
        lookThrough_ = looked;
        // With no '|', npos + 1 wraps to 0 and the whole name is kept; "|group|cam1" becomes
        // "cam1".
        const std::string shortName = looked.substr(looked.find_last_of('|') + 1);
        for (const CameraPose& pose : poses) {
            if (pose.transform == shortName || pose.shape == shortName) {
                const int index = picker_->findText(QString::fromStdString(pose.transform));
                // An index above 0 skips both a name not in the picker (-1) and the moving-camera
                // entry.
                if (index > 0) {
                    picker_->setCurrentIndex(index);
                }
            }
        }
    }
    // Entry 0 follows the last camera that moved, which stays empty until some camera changes.
    return picker_->currentIndex() <= 0 ? lastMoved_ : picker_->currentText().toStdString();
}

void SceneView::refresh() {
    std::vector<CameraPose> poses = sceneCameras();
    // followedCamera() reads poses, so it must run before poses is moved into the canvas.
    const std::string followed = followedCamera(poses);
    canvas_->refresh(std::move(poses), followed);
}

}  // namespace standin::gui
