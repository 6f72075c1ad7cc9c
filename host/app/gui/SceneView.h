#pragma once
// The host's scene view: the scene's cameras seen from the top (X right, Z down) and from the
// side (-Z right, Y up), redrawn from the scene at every tick so a driven camera moves live.

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <array>
#include <deque>
#include <string>
#include <vector>

class QComboBox;

namespace standin::gui {

// One camera as the view draws it: world position (cm) and the world directions of its local
// axes (a camera looks down its -Z axis, +Y up).
struct CameraPose {
    std::string transform;
    std::string shape;
    std::array<double, 3> position{};
    std::array<std::array<double, 3>, 3> axes{};  // columns: local X, Y, Z in world space
    double focalLength = 35.0;
};

// Every camera in the scene, breadth-first. Main thread.
std::vector<CameraPose> sceneCameras();

class SceneCanvas : public QWidget {
  public:
    explicit SceneCanvas(QWidget* parent = nullptr);

    // Reads the scene and repaints; called by the window's display timer.
    void refresh(std::vector<CameraPose> cameras, const std::string& followed);
    double framesPerSecond() const { return fps_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void drawView(QPainter& painter, const QRect& area, bool top);

    std::vector<CameraPose> cameras_;
    std::string followed_;
    std::deque<std::array<double, 3>> trail_;  // the followed camera's recent positions
    double extent_ = 400.0;                    // cm from the centre to the nearest edge
    bool userZoom_ = false;
    QElapsedTimer fpsClock_;
    int framesSinceMark_ = 0;
    double fps_ = 0.0;
};

// The canvas with a picker for the camera to follow. The picker follows the host's "lookThru"
// camera until the user picks one; "(moving camera)" follows whichever camera moved last.
class SceneView : public QWidget {
  public:
    explicit SceneView(QWidget* parent = nullptr);
    void refresh();
    SceneCanvas* canvas() const { return canvas_; }

  private:
    std::string followedCamera(const std::vector<CameraPose>& poses);

    SceneCanvas* canvas_ = nullptr;
    QComboBox* picker_ = nullptr;
    std::string lookThrough_;
    std::vector<CameraPose> lastPoses_;
    std::string lastMoved_;
    int refreshes_ = 0;
};

}  // namespace standin::gui
