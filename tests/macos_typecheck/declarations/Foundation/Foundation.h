// Declarations for type-checking only; not an SDK.
//
// The few Foundation types and methods that the macOS sources of this
// repository use, written from Apple's public documentation with their
// documented signatures and nullability, so that those sources can be
// type-checked off macOS (tests/macos_typecheck). Nothing links against
// them; on a Mac the real SDK is used. Add a declaration here only when
// macOS code starts using it.

#pragma once

typedef long NSInteger;
typedef unsigned long NSUInteger;

// On 64-bit Arm, BOOL is the C++ bool.
typedef bool BOOL;
#define YES __objc_yes
#define NO __objc_no
#define nil nullptr

typedef unsigned short unichar;

typedef struct _NSRange {
  NSUInteger location;
  NSUInteger length;
} NSRange;

static inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) {
  NSRange range;
  range.location = location;
  range.length = length;
  return range;
}

#pragma clang assume_nonnull begin

// Protocols that the classes below adopt; their requirements are not used
// here and are left out.
@protocol NSObject
@end
@protocol NSCopying
@end
@protocol NSMutableCopying
@end
@protocol NSSecureCoding
@end

__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end

typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

@interface NSString : NSObject <NSCopying, NSMutableCopying, NSSecureCoding>
// The number of UTF-16 code units.
@property(readonly) NSUInteger length;
- (void)getCharacters:(unichar*)buffer range:(NSRange)range;
- (nullable instancetype)initWithBytes:(const void*)bytes
                                length:(NSUInteger)length
                              encoding:(NSStringEncoding)encoding;
+ (instancetype)stringWithCharacters:(const unichar*)characters length:(NSUInteger)length;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSCopying, NSMutableCopying, NSSecureCoding>
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
- (ObjectType)objectAtIndexedSubscript:(NSUInteger)index;
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects
                           count:(NSUInteger)count;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
+ (instancetype)arrayWithCapacity:(NSUInteger)capacity;
- (void)addObject:(ObjectType)object;
@end

@interface NSDictionary<KeyType, ObjectType> : NSObject <NSCopying, NSMutableCopying, NSSecureCoding>
@end

@interface NSError : NSObject <NSCopying, NSSecureCoding>
@end

@interface NSPredicate : NSObject <NSSecureCoding, NSCopying>
@end

typedef NSString* NSExceptionName;
extern NSExceptionName const NSInternalInconsistencyException;

@interface NSException : NSObject <NSCopying, NSSecureCoding>
+ (NSException*)exceptionWithName:(NSExceptionName)name
                           reason:(nullable NSString*)reason
                         userInfo:(nullable NSDictionary*)userInfo;
@end

@interface NSFormatter : NSObject <NSCopying, NSSecureCoding>
@end

#pragma clang assume_nonnull end
