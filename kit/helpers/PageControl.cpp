/*
 * Each setter stores its value, clamping diameter and margin at zero so that -3 becomes 0. It then
 * passes all three geometry values to setIndicatorGeometry again, so the kit's control always
 * draws with the current set.
 */
#include "kit/helpers/PageControl.h"

void PageControl::setAlignment(Alignment alignment) {
    m_alignment = alignment;
    setIndicatorGeometry(m_indicatorDiameter, m_indicatorMargin, m_alignment);
}

void PageControl::setIndicatorDiameter(double diameter) {
    m_indicatorDiameter = std::max(0.0, diameter);
    setIndicatorGeometry(m_indicatorDiameter, m_indicatorMargin, m_alignment);
}

void PageControl::setIndicatorMargin(double margin) {
    m_indicatorMargin = std::max(0.0, margin);
    setIndicatorGeometry(m_indicatorDiameter, m_indicatorMargin, m_alignment);
}
