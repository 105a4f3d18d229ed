// Declarations for type-checking only; not an SDK.
//
// The part of the Contacts framework that the macOS sources of this
// repository use, written from Apple's public documentation with the
// documented signatures, nullability, designated and unavailable
// initialisers, generics and enumeration values, so that those sources can
// be type-checked off macOS (tests/macos_typecheck). Nothing links against
// them; on a Mac the real SDK is used. Add a declaration here only when
// macOS code starts using it.

#pragma once

#import <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

typedef enum CNEntityType : NSInteger {
  CNEntityTypeContacts = 0,
} CNEntityType;

typedef enum CNAuthorizationStatus : NSInteger {
  CNAuthorizationStatusNotDetermined = 0,
  CNAuthorizationStatusRestricted = 1,
  CNAuthorizationStatusDenied = 2,
  CNAuthorizationStatusAuthorized = 3,
  CNAuthorizationStatusLimited = 4,
} CNAuthorizationStatus;

typedef enum CNContactFormatterStyle : NSInteger {
  CNContactFormatterStyleFullName = 0,
  CNContactFormatterStylePhoneticFullName = 1,
} CNContactFormatterStyle;

// What a fetch asks for: a key constant or a descriptor made by the
// framework. Reserved for the framework; nothing to implement.
@protocol CNKeyDescriptor <NSObject, NSSecureCoding, NSCopying>
@end

@interface NSString (Contacts) <CNKeyDescriptor>
@end

extern NSString* const CNContactOrganizationNameKey;
extern NSString* const CNContactPhoneNumbersKey;

@interface CNPhoneNumber : NSObject <NSCopying, NSSecureCoding>
// Both give nil when `stringValue` is nil.
+ (nullable instancetype)phoneNumberWithStringValue:(NSString*)stringValue;
- (nullable instancetype)initWithStringValue:(NSString*)string;
- (null_unspecified instancetype)init __attribute__((deprecated("Use initWithStringValue:")));
+ (null_unspecified instancetype)new __attribute__((deprecated("Use phoneNumberWithStringValue:")));
@property(readonly, copy) NSString* stringValue;
@end

@interface CNLabeledValue<ValueType : id <NSCopying, NSSecureCoding>>
    : NSObject <NSCopying, NSSecureCoding>
+ (instancetype)labeledValueWithLabel:(nullable NSString*)label value:(ValueType)value;
- (instancetype)initWithLabel:(nullable NSString*)label value:(ValueType)value;
@property(readonly, copy, nullable) NSString* label;
@property(readonly, copy) ValueType value;
@end

// The name of the exception raised on reading a property that was not
// fetched.
extern NSString* const CNContactPropertyNotFetchedExceptionName;

// A contact carries only the properties its fetch asked for; reading any
// other one raises CNContactPropertyNotFetchedExceptionName.
@interface CNContact : NSObject <NSCopying, NSMutableCopying, NSSecureCoding>
@property(readonly, copy) NSString* givenName;
@property(readonly, copy) NSString* familyName;
@property(readonly, copy) NSString* organizationName;
@property(readonly, copy) NSArray<CNLabeledValue<CNPhoneNumber*>*>* phoneNumbers;
@end

@interface CNContact (Predicates)
+ (NSPredicate*)predicateForContactsMatchingPhoneNumber:(CNPhoneNumber*)phoneNumber;
+ (NSPredicate*)predicateForContactsMatchingEmailAddress:(NSString*)emailAddress;
@end

@interface CNMutableContact : CNContact
@property(copy) NSString* givenName;
@property(copy) NSString* familyName;
@property(copy) NSString* organizationName;
@property(copy) NSArray<CNLabeledValue<CNPhoneNumber*>*>* phoneNumbers;
@end

@interface CNFetchRequest : NSObject
@end

@interface CNContactFetchRequest : CNFetchRequest <NSSecureCoding>
// Documented to raise an exception; only the keyed initialiser works.
- (instancetype)init __attribute__((unavailable("use initWithKeysToFetch:")));
+ (instancetype)new __attribute__((unavailable("use initWithKeysToFetch:")));
- (instancetype)initWithKeysToFetch:(NSArray<id<CNKeyDescriptor>>*)keysToFetch
    __attribute__((objc_designated_initializer));
@property(copy) NSArray<id<CNKeyDescriptor>>* keysToFetch;
@property BOOL unifyResults;
@end

@interface CNContactFormatter : NSFormatter <NSSecureCoding>
+ (id<CNKeyDescriptor>)descriptorForRequiredKeysForStyle:(CNContactFormatterStyle)style;
+ (nullable NSString*)stringFromContact:(CNContact*)contact style:(CNContactFormatterStyle)style;
@end

@interface CNContactStore : NSObject
+ (CNAuthorizationStatus)authorizationStatusForEntityType:(CNEntityType)entityType;
- (void)requestAccessForEntityType:(CNEntityType)entityType
                 completionHandler:
                     (void (^)(BOOL granted, NSError* _Nullable error))completionHandler;
- (nullable NSArray<CNContact*>*)
    unifiedContactsMatchingPredicate:(NSPredicate*)predicate
                         keysToFetch:(NSArray<id<CNKeyDescriptor>>*)keys
                               error:(NSError* _Nullable* _Nullable)error;
- (BOOL)enumerateContactsWithFetchRequest:(CNContactFetchRequest*)fetchRequest
                                    error:(NSError* _Nullable* _Nullable)error
                               usingBlock:(void (^)(CNContact* contact, BOOL* stop))block;
@end

#pragma clang assume_nonnull end
