#pragma once
// Choosing the scale variant of a graphic resource: every layer and brush is
// stored at several interface scales and loading keeps only the one nearest
// the interface scale in use.

namespace zem {

// The process-wide interface scale ("ui-scale", read at start-up).
double getInterfaceScale();

// Offered the stored scales in order, remembers the index of the nearest;
// a later scale wins only when strictly nearer, so ties go to the earlier.
class CScaleChoice {
public:
    explicit CScaleChoice(double target) : target(target) {}
    void offer(double scale)
    {
        const double distance = scale > target ? scale - target : target - scale;
        if (distance < best) {
            best = distance;
            chosen = next;
        }
        ++next;
    }
    // -1 until a scale was offered (or when every distance was NaN).
    int getChosen() const { return chosen; }

private:
    double target;
    double best = 99999.0;
    int chosen = -1;
    int next = 0;
};

}  // namespace zem
