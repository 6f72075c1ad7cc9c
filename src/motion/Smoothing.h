#pragma once

#include <memory>
#include <string>

// Per-channel adaptive smoothing of a pair of values (a, b); the system feeds one channel per
// filter and passes 0 as b. A filter is not thread-safe: one thread drives it at a time.
//
// Every operation returns 0 on success and 1 on failure; after a failure the outputs equal the
// inputs (the value passes unsmoothed) and LastError() says why. Nothing throws.
class CSmoothing {
  public:
    CSmoothing() = default;
    virtual ~CSmoothing() = default;
    CSmoothing(const CSmoothing&) = delete;
    CSmoothing& operator=(const CSmoothing&) = delete;

    // Pass-through: outA = a, outB = b.
    virtual int Smooth(double a, double b, double& outA, double& outB);
    // Overwrites the current estimate with (a, b). Does nothing here.
    virtual int SetState(double a, double b);
    // Re-seeds the filter on (a, b) with process noise q for the next step. Does nothing here.
    virtual int Reset(double a, double b, double q);

    // Empty after success; the reason for the last failure otherwise.
    const std::string& LastError() const { return lastError; }

    std::string name = "None";
    // Smoothing strength, in the channel's own units (cm or degrees): the jump size at which the
    // process noise reaches its maximum. Written directly by the owner; 0 becomes 1e-10.
    double scale = 1.0;
    // Shape of the noise curve, I_x(alpha, beta) over x = jump / scale.
    float alpha = 2.0f;
    float beta = 0.5f;

  protected:
    std::string lastError;
};

// Kalman smoother whose process noise follows the size of each jump since the last output:
// small jumps are damped hard, jumps of `scale` or more are followed quickly.
// No heap allocation per Smooth call.
class CKalmanSmoothing : public CSmoothing {
  public:
    CKalmanSmoothing();
    ~CKalmanSmoothing() override;

    int Smooth(double a, double b, double& outA, double& outB) override;
    int SetState(double a, double b) override;
    int Reset(double a, double b, double q) override;

    // The process noise the next prediction will use for a (index 0) or b (index 1);
    // 0 for any other index or when the filter could not be built.
    float ProcessNoise(int index) const;

  private:
    struct Filter;
    std::unique_ptr<Filter> filter;  // null when the filter could not be built
    double lastA = 0.0;              // previous outputs
    double lastB = 0.0;
};

// Regularized incomplete beta function I_x(a, b), rounded to single precision.
// x outside [0, 1] gives 0.
float IncompleteBeta(double a, double b, double x);
