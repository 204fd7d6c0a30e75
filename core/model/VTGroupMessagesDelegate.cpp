/*
 * Defines the progress delegate's virtual destructor, defaulted, outside its header.
 */
#include "core/model/VTGroupMessagesDelegate.h"

VTGroupMessagesDelegate::~VTGroupMessagesDelegate() = default;
