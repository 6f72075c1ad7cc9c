#include "motion/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

constexpr int kStateSize = 4;
constexpr int kMeasurementSize = 4;
// Starting values of the filter matrices (diagonals).
constexpr float kInitialProcessNoise = 1e-30f;
constexpr float kMeasurementNoise = 0.1f;
constexpr float kInitialErrorCovariance = 0.1f;
// I_x(alpha, beta) lies in [0, 1]; this puts the largest process noise at 0.01.
constexpr double kProcessNoiseDivisor = 100.0;
// Noise this small would only add rounding; treat it as none.
constexpr double kNoiseFloor = 1e-10;
// A strength of 0 would divide by zero; this makes any real change a full-size jump.
constexpr double kSmallestScale = 1e-10;

constexpr int kContinuedFractionIterations = 100;
constexpr double kContinuedFractionEpsilon = 3e-7;
constexpr double kTinyDenominator = 1e-30;

// Lanczos series for ln Gamma(x), x > 0.
float LogGamma(double x) {
    const double y = x - 1.0;
    double t = y + 5.5;
    t -= (y + 0.5) * std::log(t);
    const double series = 1.0 + 76.18009173 / (y + 1.0) - 86.50532033 / (y + 2.0) +
                          24.01409822 / (y + 3.0) - 1.231739516 / (y + 4.0) +
                          0.00120858003 / (y + 5.0) - 0.00000536382 / (y + 6.0);
    return static_cast<float>(std::log(2.50662827465 * series) - t);
}

double ClampTiny(double d) {
    return std::fabs(d) < kTinyDenominator ? kTinyDenominator : d;
}

// Continued fraction of the incomplete beta function, modified Lentz evaluation.
float BetaContinuedFraction(double a, double b, double x) {
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 / ClampTiny(1.0 - qab * x / qap);
    double h = d;
    for (int m = 1; m <= kContinuedFractionIterations; ++m) {
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 / ClampTiny(1.0 + aa * d);
        c = ClampTiny(1.0 + aa / c);
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 / ClampTiny(1.0 + aa * d);
        c = ClampTiny(1.0 + aa / c);
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < kContinuedFractionEpsilon) {
            break;
        }
    }
    return static_cast<float>(h);
}

// Process noise for a jump of `delta` against strength `scale`.
float NoiseForJump(double delta, double scale, float alpha, float beta) {
    double x = delta / scale;
    if (std::isnan(x) || x > 1.0) {
        x = 1.0;
    }
    const double q = IncompleteBeta(alpha, beta, x) / kProcessNoiseDivisor;
    return q < kNoiseFloor ? 0.0f : static_cast<float>(q);
}

bool IsFinite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}

const char* const kNonFiniteInput = "Kalman smoothing: input is not a finite number";
const char* const kSingularInnovation =
    "Kalman smoothing: innovation covariance is not positive definite";

}  // namespace

float IncompleteBeta(double a, double b, double x) {
    if (x < 0.0 || x > 1.0) {
        return 0.0f;
    }
    double bt = 0.0;
    if (x != 0.0 && x != 1.0) {
        bt = std::exp(static_cast<double>(LogGamma(a + b)) - LogGamma(a) - LogGamma(b) +
                      a * std::log(x) + b * std::log(1.0 - x));
    }
    if (x < (a + 1.0) / (a + b + 2.0)) {
        return static_cast<float>(bt * BetaContinuedFraction(a, b, x) / a);
    }
    return static_cast<float>(1.0 - bt * BetaContinuedFraction(b, a, 1.0 - x) / b);
}

int CSmoothing::Smooth(double a, double b, double& outA, double& outB) {
    outA = a;
    outB = b;
    return 0;
}

int CSmoothing::SetState(double, double) {
    return 0;
}

int CSmoothing::Reset(double, double, double) {
    return 0;
}

// The OpenCV filter and the measurement vector, built once and reused for every sample.
//
// The filter's matrices hold the whole state. The time and measurement updates are carried out
// here on fixed-size copies of them (stack only) and written back: cv::KalmanFilter's own
// predict/correct go through general matrix expressions and an SVD solve, which cost about ten
// times the rest of a sample.
struct CKalmanSmoothing::Filter {
    cv::KalmanFilter kalman;
    cv::Mat measurement;

    Filter()
        : kalman(kStateSize, kMeasurementSize, 0, CV_32F),
          measurement(kMeasurementSize, 1, CV_32F, cv::Scalar(0)) {
        // Random walk: the filter does not model velocity, the noise schedule does the work.
        cv::setIdentity(kalman.transitionMatrix);
        kalman.measurementMatrix = cv::Scalar(0);
        kalman.measurementMatrix.at<float>(0, 0) = 1.0f;
        kalman.measurementMatrix.at<float>(1, 1) = 1.0f;
        cv::setIdentity(kalman.processNoiseCov, cv::Scalar(kInitialProcessNoise));
        cv::setIdentity(kalman.measurementNoiseCov, cv::Scalar(kMeasurementNoise));
        cv::setIdentity(kalman.errorCovPost, cv::Scalar(kInitialErrorCovariance));
        kalman.statePre = cv::Scalar(0);
        kalman.statePost = cv::Scalar(0);
        for (const cv::Mat* m : {&kalman.transitionMatrix, &kalman.measurementMatrix,
                                 &kalman.processNoiseCov, &kalman.measurementNoiseCov,
                                 &kalman.errorCovPre, &kalman.errorCovPost, &kalman.gain}) {
            CV_Assert(m->type() == CV_32F && m->rows == kStateSize && m->cols == kStateSize &&
                      m->isContinuous());
        }
        for (const cv::Mat* m : {&kalman.statePre, &kalman.statePost, &measurement}) {
            CV_Assert(m->type() == CV_32F && m->total() == kStateSize && m->isContinuous());
        }
    }

    static cv::Matx44f Load(const cv::Mat& m) { return cv::Matx44f(m.ptr<float>()); }
    static cv::Vec4f LoadVector(const cv::Mat& m) { return cv::Vec4f(m.ptr<float>()); }
    static void Store(const cv::Matx44f& value, cv::Mat& m) {
        std::copy(value.val, value.val + kStateSize * kStateSize, m.ptr<float>());
    }
    static void Store(const cv::Vec4f& value, cv::Mat& m) {
        std::copy(value.val, value.val + kStateSize, m.ptr<float>());
    }

    // Time update: x' = F x, P' = F P Ft + Q. Like OpenCV's predict, the posterior is set to the
    // prior as well, so a step without a measurement leaves a consistent estimate.
    void Predict() {
        const cv::Matx44f F = Load(kalman.transitionMatrix);
        const cv::Vec4f x = F * LoadVector(kalman.statePost);
        const cv::Matx44f P = F * Load(kalman.errorCovPost) * F.t() + Load(kalman.processNoiseCov);
        Store(x, kalman.statePre);
        Store(x, kalman.statePost);
        Store(P, kalman.errorCovPre);
        Store(P, kalman.errorCovPost);
    }

    // Measurement update: K = P' Ht (H P' Ht + R)^-1, x = x' + K (z - H x'), P = P' - K H P'.
    // H P' Ht + R is symmetric positive definite while P' is a covariance (R is positive definite),
    // so a Cholesky solve does; false only if P' has been corrupted, and then nothing is written.
    bool Correct() {
        const cv::Matx44f H = Load(kalman.measurementMatrix);
        const cv::Matx44f Ppre = Load(kalman.errorCovPre);
        const cv::Vec4f xPre = LoadVector(kalman.statePre);
        const cv::Matx44f HP = H * Ppre;
        cv::Matx44f S = HP * H.t() + Load(kalman.measurementNoiseCov);
        cv::Matx44f Kt = HP;
        if (!cv::Cholesky(S.val, kStateSize * sizeof(float), kStateSize, Kt.val,
                          kStateSize * sizeof(float), kStateSize)) {
            return false;
        }
        const cv::Matx44f K = Kt.t();
        const cv::Vec4f innovation = LoadVector(measurement) - H * xPre;
        Store(K, kalman.gain);
        Store(cv::Vec4f(xPre + K * innovation), kalman.statePost);
        Store(cv::Matx44f(Ppre - K * HP), kalman.errorCovPost);
        return true;
    }

    void SetEstimate(double a, double b) {
        kalman.statePre.at<float>(0) = static_cast<float>(a);
        kalman.statePre.at<float>(1) = static_cast<float>(b);
        kalman.statePost.at<float>(0) = static_cast<float>(a);
        kalman.statePost.at<float>(1) = static_cast<float>(b);
    }

    void SetNoise(float qA, float qB) {
        kalman.processNoiseCov.at<float>(0, 0) = qA;
        kalman.processNoiseCov.at<float>(1, 1) = qB;
    }

    void SetMeasurement(double z0, double z1, double z2, double z3) {
        measurement.at<float>(0) = static_cast<float>(z0);
        measurement.at<float>(1) = static_cast<float>(z1);
        measurement.at<float>(2) = static_cast<float>(z2);
        measurement.at<float>(3) = static_cast<float>(z3);
    }
};

CKalmanSmoothing::CKalmanSmoothing() {
    name = "Kalman";
    try {
        filter = std::make_unique<Filter>();
    } catch (const cv::Exception& e) {
        lastError = std::string("Kalman smoothing: cannot build the filter: ") + e.what();
    } catch (const std::exception& e) {
        lastError = std::string("Kalman smoothing: cannot build the filter: ") + e.what();
    }
}

CKalmanSmoothing::~CKalmanSmoothing() = default;

float CKalmanSmoothing::ProcessNoise(int index) const {
    if (!filter || index < 0 || index > 1) {
        return 0.0f;
    }
    return filter->kalman.processNoiseCov.at<float>(index, index);
}

int CKalmanSmoothing::Smooth(double a, double b, double& outA, double& outB) {
    outA = a;
    outB = b;
    if (!filter) {
        return 1;  // lastError still says why the filter is missing
    }
    // A NaN or infinity (a corrupt sample) would stay in the estimate for good.
    if (!IsFinite(a, b)) {
        lastError = kNonFiniteInput;
        return 1;
    }
    try {
        const double dA = std::fabs(lastA - a);
        const double dB = std::fabs(lastB - b);

        // The prediction uses the noise chosen by the previous sample: a jump widens the gate
        // for the samples after it, so one outlier moves the output only partly.
        filter->Predict();
        const double p0 = filter->kalman.statePre.at<float>(0);
        const double p1 = filter->kalman.statePre.at<float>(1);

        if (scale == 0.0) {
            scale = kSmallestScale;
        }
        filter->SetNoise(NoiseForJump(dA, scale, alpha, beta),
                         NoiseForJump(dB, scale, alpha, beta));

        filter->SetMeasurement(a, b, a - p0, b - p1);
        if (!filter->Correct()) {
            outA = a;
            outB = b;
            lastError = kSingularInnovation;
            return 1;
        }
        outA = filter->kalman.statePost.at<float>(0);
        outB = filter->kalman.statePost.at<float>(1);
        lastA = outA;
        lastB = outB;
    } catch (const cv::Exception& e) {
        outA = a;
        outB = b;
        lastError = std::string("Kalman smoothing: OpenCV failed: ") + e.what();
        return 1;
    } catch (const std::exception& e) {
        outA = a;
        outB = b;
        lastError = std::string("Kalman smoothing: ") + e.what();
        return 1;
    }
    lastError.clear();
    return 0;
}

int CKalmanSmoothing::SetState(double a, double b) {
    if (!filter) {
        return 1;
    }
    if (!IsFinite(a, b)) {
        lastError = kNonFiniteInput;
        return 1;
    }
    filter->SetEstimate(a, b);
    lastA = a;
    lastB = b;
    lastError.clear();
    return 0;
}

int CKalmanSmoothing::Reset(double a, double b, double q) {
    if (!filter) {
        return 1;
    }
    if (!IsFinite(a, b) || !std::isfinite(q)) {
        lastError = kNonFiniteInput;
        return 1;
    }
    try {
        filter->SetEstimate(a, b);
        filter->SetNoise(static_cast<float>(q), static_cast<float>(q));
        // No innovation: the correction only tightens the error covariance.
        filter->SetMeasurement(a, b, 0.0, 0.0);
        if (!filter->Correct()) {
            lastError = kSingularInnovation;
            return 1;
        }
    } catch (const cv::Exception& e) {
        lastError = std::string("Kalman smoothing: OpenCV failed: ") + e.what();
        return 1;
    } catch (const std::exception& e) {
        lastError = std::string("Kalman smoothing: ") + e.what();
        return 1;
    }
    lastA = a;
    lastB = b;
    lastError.clear();
    return 0;
}
