// Bearing and distances between two 3-D survey points.
//
// gisemt gives, for the line from the first point to the second, the bearing
// in grads (400 to a full turn, clockwise from north, the +y axis, toward
// east, the +x axis), the horizontal distance and the slope distance:
//   dx, dy, dz = differences second - first
//   dh  = sqrt(dy*dy + dx*dx),  d3 = sqrt(dz*dz + (dy*dy + dx*dx))
//   gis = ((acos(|dx / dh|) * sign) * 200) / pi + offset
// with offset 100 when dx > 0, else 300; sign -1 when dx * dy > 0, else +1;
// and pi the single-precision value 3.1415927 widened to double. Because
// that pi is slightly above the true one, the angle term stays just below
// 100 and a finite bearing lies strictly between 0 and 400: 0 to 100
// north-east, 100 to 200 south-east, 200 to 300 south-west, 300 to 400
// north-west; due east is exactly 100 and due west exactly 300.
//
// Two cases fall out of the formula as they are, without special handling:
//  - dx = 0 (a line due north or due south): the offset is 300 and the angle
//    term acos(0) * 200 / pi, so both give about 399.9999972, although
//    bearings just east or west of south approach 200;
//  - coincident points (dh = 0): dx / dh is 0 / 0 and gis is not-a-number,
//    while dh = 0 and d3 = |dz| are returned as usual.
#pragma once

namespace survey {

struct Gisement {
  double gis;  // bearing, grads
  double dh;   // horizontal distance
  double d3;   // slope distance
};

Gisement gisemt(double x1, double y1, double z1, double x2, double y2, double z2);

}  // namespace survey
