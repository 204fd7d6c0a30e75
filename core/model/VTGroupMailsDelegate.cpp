/*
 * Gives the progress delegate's virtual destructor its single out-of-line, defaulted definition.
 */
#include "core/model/VTGroupMailsDelegate.h"

VTGroupMailsDelegate::~VTGroupMailsDelegate() = default;
